#pragma once
// The playlist as the list view shows it: a model over the dialog's own list, so every
// path is held once (no per-row copy of text or tooltip). Rows are counted here and
// changed only through Appended, Removed and Clear, which the dialog calls after it has
// changed its list (UI thread only).
#include <QAbstractListModel>
#include <QFont>
#include <QIcon>
#include <functional>
#include <string>

namespace lyra {

class PlaylistModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // text(row): the row's path, or null.
  using TextSource = std::function<const std::u16string*(int32_t row)>;
  explicit PlaylistModel(QObject* parent = nullptr);

  void SetSource(TextSource source) { source_ = std::move(source); }
  void SetHeader(const QString& title);
  // The playing mark (bold with a play icon) on row, -1: none.
  void SetPlayingRow(int32_t row, const QIcon& icon);

  void Appended(int32_t first, int32_t count);
  void Removed(int32_t first, int32_t count);
  void Clear();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  TextSource source_;
  int32_t rows_ = 0;
  int32_t playing_ = -1;
  QIcon playingIcon_;
  QString header_;
};

}  // namespace lyra
