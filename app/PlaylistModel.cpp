/*
 * Presents a list held elsewhere to a Qt view, keeping only a row count, the marked row and its
 * icon. Text is fetched through source_ whenever the view asks, so the count has to follow the
 * real list: the owner reports each change through the insert, remove and reset methods, which
 * wrap it in the begin and end calls that Qt requires.
 */
#include "app/PlaylistModel.h"

namespace lyra {

PlaylistModel::PlaylistModel(QObject* parent) : QAbstractListModel(parent) {}

void PlaylistModel::SetHeader(const QString& title) {
  header_ = title;
  emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void PlaylistModel::SetPlayingRow(int32_t row, const QIcon& icon) {
  const int32_t old = playing_;
  playing_ = row >= 0 && row < rows_ ? row : -1;
  playingIcon_ = icon;
  // The old row is redrawn even when it stays the marked one, because the icon may have changed;
  // the next line then skips a second signal for it.
  if (old >= 0 && old < rows_) emit dataChanged(index(old), index(old));
  if (playing_ >= 0 && playing_ != old) emit dataChanged(index(playing_), index(playing_));
}

void PlaylistModel::Appended(int32_t first, int32_t count) {
  if (count <= 0) return;
  beginInsertRows(QModelIndex(), first, first + count - 1);
  rows_ += count;
  endInsertRows();
}

void PlaylistModel::Removed(int32_t first, int32_t count) {
  if (count <= 0 || first < 0 || first + count > rows_) return;
  beginRemoveRows(QModelIndex(), first, first + count - 1);
  rows_ -= count;
  // The mark follows its item: with row 5 marked, removing 2 rows from row 1 moves it to 3. A mark
  // inside the removed range is dropped, and one before it stays.
  if (playing_ >= first + count)
    playing_ -= count;
  else if (playing_ >= first)
    playing_ = -1;
  endRemoveRows();
}

void PlaylistModel::Clear() {
  beginResetModel();
  rows_ = 0;
  playing_ = -1;
  endResetModel();
}

// A valid parent is a row of this flat list, and rows have no children.
int PlaylistModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant PlaylistModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || !source_) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      const std::u16string* text = source_(index.row());
      return text ? QString::fromStdU16String(*text) : QVariant();
    }
    case Qt::FontRole:
      if (index.row() == playing_) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::DecorationRole:
      return index.row() == playing_ ? QVariant(playingIcon_) : QVariant();
    default:
      return {};
  }
}

QVariant PlaylistModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return header_;
  return QAbstractListModel::headerData(section, orientation, role);
}

}  // namespace lyra
