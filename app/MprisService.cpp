/*
 * Serves the player's controls and state on the session bus through two adaptors and announces
 * changes by polling. Calls and property writes reach an adaptor, which goes through MprisService
 * to the dialog or the window; controls sent as signals come in at OnControlSignal and end in the
 * same dialog calls. Status, metadata and position are read through State(), whose shown_ and
 * held_ make property reads and Poll agree while one item gives way to the next. Poll compares
 * that reading, the volume, the mode and whether there are items with the last* fields and sends
 * what differs. If registration fails, registered_ stays false, and Poll and the destructor do
 * nothing.
 */
#include "app/MprisService.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/AppTexts.h"
#include "app/CMainWindow.h"
#include "app/CommandLine.h"
#include "platform/Text.h"

namespace lyra {

namespace {

constexpr char kService[] = "org.mpris.MediaPlayer2.lyrabox";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// A change that no bus method follows with a Poll of its own, such as one made in the window, is
// announced up to about this much later.
constexpr int kPollMs = 500;

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Item 0 gives /org/lyrabox/track/0; a negative item gives the path MPRIS reserves for no track.
// Metadata publishes these ids and SetPosition compares against them, so both must build them
// here.
QDBusObjectPath TrackId(int32_t item) {
  return QDBusObjectPath(item >= 0 ? QStringLiteral("/org/lyrabox/track/%1").arg(item)
                                   : QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

}  // namespace

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  MprisRootAdaptor(QObject* host, MprisService* service) : QDBusAbstractAdaptor(host), s_(service) {}
  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Lyrabox"); }
  // The installed desktop file, resources/lyrabox.desktop.
  QString DesktopEntry() const { return QStringLiteral("lyrabox"); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const {
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/ogg"),
            QStringLiteral("audio/flac"), QStringLiteral("audio/aac"), QStringLiteral("audio/ac3")};
  }

 public slots:
  void Raise() { s_->Window().ShowNormal(); }
  // As the tray's quit: the program ends in order.
  void Quit() {
    // Queued, so the bus call returns before the program begins to close, rather than closing it
    // from inside the call.
    QMetaObject::invokeMethod(&s_->Window(), [d = &s_->Dialog()] { d->OnCommand(kCmdCancel); },
                              Qt::QueuedConnection);
  }

 private:
  // Not owned. The service passes itself both as this pointer and as the Qt parent, so the adaptor
  // is deleted along with it.
  MprisService* s_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(bool CanGoNext READ HasItems)
  Q_PROPERTY(bool CanGoPrevious READ HasItems)
  Q_PROPERTY(bool CanPlay READ HasItems)
  Q_PROPERTY(bool CanPause READ CanGo)
  Q_PROPERTY(bool CanSeek READ CanGo)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  MprisPlayerAdaptor(QObject* host, MprisService* service) : QDBusAbstractAdaptor(host), s_(service) {}
  QString PlaybackStatus() { return MprisService::StatusText(s_->State()); }
  // Also read for MinimumRate and MaximumRate, so clients see a range holding just 1.0.
  double Rate() const { return 1.0; }
  void SetRate(double) {}
  QVariantMap Metadata() { return s_->Metadata(s_->State()); }
  double Volume() const { return s_->Dialog().Volume() / 100.0; }
  QString LoopStatus() const { return MprisService::LoopStatusText(s_->Dialog().CurrentPlayMode()); }
  void SetLoopStatus(const QString& loop) {
    // One play mode stands behind both LoopStatus and Shuffle, so each setter works out the new
    // mode from the current one. The Poll that follows announces both properties without waiting
    // for the timer.
    s_->Dialog().ChoosePlayMode(MprisService::ModeForLoopStatus(s_->Dialog().CurrentPlayMode(), loop));
    s_->Poll();
  }
  bool Shuffle() const { return s_->Dialog().CurrentPlayMode() == PlayOrder::Mode::Shuffle; }
  void SetShuffle(bool on) {
    s_->Dialog().ChoosePlayMode(MprisService::ModeForShuffle(s_->Dialog().CurrentPlayMode(), on));
    s_->Poll();
  }
  void SetVolume(double v) {
    // Clamped first, so 1.7 becomes 100. Rounding matters because 0.29 * 100 comes out just below
    // 29 in floating point and a plain cast would give 28.
    s_->Dialog().SetVolume(static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 100)));
    s_->Poll();
  }
  // The bus counts in microseconds, the player in milliseconds; the cast comes first so that the
  // product is computed in 64 bits.
  qlonglong Position() { return static_cast<qlonglong>(s_->State().positionMs) * 1000; }
  bool CanGo() const { return true; }
  bool HasItems() const { return s_->HasItems(); }
  bool CanControl() const { return true; }

 signals:
  // Poll does not announce Position, and clients reckon it onwards by themselves, so a jump has to
  // be told to them with this signal.
  void Seeked(qlonglong position);

 public slots:
  void Next() { s_->Dialog().PlayNext(); }
  void Previous() { s_->Dialog().PlayPrevious(); }
  void Pause() {
    s_->Dialog().Pause();
    s_->Poll();
  }
  void PlayPause() {
    s_->Dialog().PauseResume();
    s_->Poll();
  }
  // The list plays endlessly; stopping it is pausing the item playing.
  void Stop() { Pause(); }
  void Play() {
    s_->Dialog().Play();
    s_->Poll();
  }
  // Moves relative to the position State() gives. From 10000 ms, an offset of -15000000 us leads
  // to -5000 ms and is raised to 0. With a length of 180000 ms, 5 s forward from 178000 ms leads
  // to 183000 and starts the next item, without Seeked. A length of 0 turns the end check off.
  void Seek(qlonglong offsetUs) {
    PlayerState st = s_->State();
    if (st.status == PlayerState::kStopped) return;
    long long to = static_cast<long long>(st.positionMs) + offsetUs / 1000;
    if (to < 0) to = 0;
    // Past the end is the next item, as MPRIS asks.
    if (st.lengthMs && to >= st.lengthMs) {
      s_->Dialog().PlayNext();
      return;
    }
    s_->Dialog().SeekTo(static_cast<uint32_t>(to));
    // Reports the target in whole milliseconds, as handed to SeekTo, not the raw sum of
    // microseconds.
    emit Seeked(to * 1000);
  }
  // The client names the track it means, so a request that arrives after the item has changed is
  // dropped instead of moving the new one. Positions below 0 or at or past the end are ignored
  // too, unlike Seek, which clamps or goes on to the next item. With a length of 180000 ms,
  // 179999999 us is still accepted, as it divides down to 179999.
  void SetPosition(const QDBusObjectPath& track, qlonglong positionUs) {
    PlayerState st = s_->State();
    if (track != TrackId(st.item) || positionUs < 0 ||
        (st.lengthMs && positionUs / 1000 >= st.lengthMs))
      return;
    s_->Dialog().SeekTo(static_cast<uint32_t>(positionUs / 1000));
    emit Seeked(positionUs);
  }
  void OpenUri(const QString&) {}

  // The same methods called with arguments of the wrong types: the bus's own answer would
  // be UnknownMethod, as if there were no such method; a client is told InvalidArgs.
  void Seek(const QDBusMessage& m) { Refuse(m); }
  // The overloads differ from the real method in their D-Bus types: a 64-bit signed offset goes to
  // Seek(qlonglong), while a 32-bit one lands here. The trailing QDBusMessage is filled in by Qt
  // and is not an argument the client sends.
  void Seek(int, const QDBusMessage& m) { Refuse(m); }
  void Seek(uint, const QDBusMessage& m) { Refuse(m); }
  void Seek(qulonglong, const QDBusMessage& m) { Refuse(m); }
  void Seek(double, const QDBusMessage& m) { Refuse(m); }
  void Seek(const QString&, const QDBusMessage& m) { Refuse(m); }
  void SetPosition(const QDBusMessage& m) { Refuse(m); }
  void SetPosition(const QString&, qlonglong, const QDBusMessage& m) { Refuse(m); }
  void SetPosition(const QDBusObjectPath&, int, const QDBusMessage& m) { Refuse(m); }
  void SetPosition(const QDBusObjectPath&, double, const QDBusMessage& m) { Refuse(m); }
  void SetPosition(const QDBusObjectPath&, qulonglong, const QDBusMessage& m) { Refuse(m); }
  void SetPosition(const QString&, int, const QDBusMessage& m) { Refuse(m); }
  void SetPosition(qlonglong, const QDBusMessage& m) { Refuse(m); }
  void OpenUri(const QDBusMessage& m) { Refuse(m); }

 private:
  static void Refuse(const QDBusMessage& m) {
    // Tells Qt not to send its own reply when the slot returns; without it the client would be
    // sent an ordinary reply besides the error. A Seek called with a double is answered "Seek does
    // not take (d)".
    m.setDelayedReply(true);
    QDBusConnection::sessionBus().send(m.createErrorReply(
        QDBusError::InvalidArgs,
        QStringLiteral("%1 does not take (%2)").arg(m.member(), m.signature())));
  }
  MprisService* s_;
};

// Each early return leaves registered_ false and no timer running, so the object stays idle.
MprisService::MprisService(CMainDlg& dlg, CMainWindow& window, QObject* parent)
    : QObject(parent), dlg_(dlg), window_(window) {
  // Only a bus that is there: no autolaunch of one (it can hang a start without a desktop).
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
      (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"))))
    return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Both adaptors are in place before registerObject, whose default options export the adaptors of
  // the object given. As children of this object they need no delete.
  new MprisRootAdaptor(this, this);
  new MprisPlayerAdaptor(this, this);
  // The object comes before the name, so a client that sees the name appear finds the object
  // behind it. If the name cannot be had, the object is withdrawn again.
  if (!bus.registerObject(QString::fromLatin1(kPath), this)) return;
  if (!bus.registerService(QString::fromLatin1(kService))) {
    bus.unregisterObject(QString::fromLatin1(kPath));
    return;
  }
  registered_ = true;
  // The empty service name accepts these signals from any sender; path, interface and member do
  // the narrowing.
  for (const char* member : {"Next", "Previous", "Pause", "PlayPause", "Stop", "Play"})
    bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kPlayerInterface),
                QString::fromLatin1(member), this, SLOT(OnControlSignal(QDBusMessage)));
  for (const char* member : {"Raise", "Quit"})
    bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kRootInterface),
                QString::fromLatin1(member), this, SLOT(OnControlSignal(QDBusMessage)));
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &MprisService::Poll);
  timer_->start(kPollMs);
}

MprisService::~MprisService() {
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The reverse of registration: the name goes first, so clients do not find a name without its
  // object.
  bus.unregisterService(QString::fromLatin1(kService));
  bus.unregisterObject(QString::fromLatin1(kPath));
}

namespace {
// How long a gap between items or a tag read may hold the last state.
constexpr qint64 kMaxHoldMs = 3000;
}  // namespace

// Returns the dialog's state, or the previous one while an item change is under way. Property
// reads come through here as well as Poll, so either may start or end a hold.
PlayerState MprisService::State() {
  PlayerState st = dlg_.QueryPlayer();
  // Between items: nothing open, yet an item is marked and the list goes on. A new item
  // whose tags are not read yet would show only its file name for a moment.
  const bool gap = st.status == PlayerState::kStopped && st.item >= 0 && dlg_.ItemCount() > 0;
  const bool unread = !st.tagsKnown && st.item != shown_.item;
  // A stopped shown_ is not held, so starting from a standstill shows at once, even before the
  // tags are read.
  if ((gap || unread) && shown_.status != PlayerState::kStopped) {
    // Started once per hold, so the bound runs from the first held reading. If a gap is seen at 0
    // ms and the new item is ready at 700 ms, the next reading shows it; if nothing comes, the
    // real state shows from 3000 ms.
    if (!held_.isValid()) held_.start();
    if (held_.elapsed() < kMaxHoldMs) return shown_;
  }
  // Storing st also prevents a new hold for the same cause: after a timeout shown_ is either
  // stopped or already has the new item's number.
  held_.invalidate();
  shown_ = st;
  return st;
}

bool MprisService::HasItems() { return dlg_.ItemCount() > 0; }

void MprisService::OnControlSignal(const QDBusMessage& message) {
  const QString member = message.member();
  if (message.interface() == QLatin1String(kRootInterface)) {
    if (member == QLatin1String("Quit"))
      QMetaObject::invokeMethod(&window_, [d = &dlg_] { d->OnCommand(kCmdCancel); }, Qt::QueuedConnection);
    else if (member == QLatin1String("Raise"))
      window_.ShowNormal();
    return;
  }
  if (member == QLatin1String("Next"))
    dlg_.PlayNext();
  else if (member == QLatin1String("Previous"))
    dlg_.PlayPrevious();
  else if (member == QLatin1String("Pause") || member == QLatin1String("Stop"))
    dlg_.Pause();
  else if (member == QLatin1String("PlayPause"))
    dlg_.PauseResume();
  else if (member == QLatin1String("Play"))
    dlg_.Play();
  Poll();
}

// The play modes as the bus sees them: a loop status and a shuffle switch. Shuffling goes
// round the list endlessly, so it reads as the playlist looping.
QString MprisService::LoopStatusText(PlayOrder::Mode mode) {
  // ListLoop and Shuffle share the default; the Shuffle property tells them apart.
  switch (mode) {
    case PlayOrder::Mode::RepeatOne: return QStringLiteral("Track");
    case PlayOrder::Mode::Once: return QStringLiteral("None");
    default: return QStringLiteral("Playlist");
  }
}

// Writing back the status just read leaves the mode as it is. That is why "Playlist" keeps
// Shuffle, which itself reads as "Playlist".
PlayOrder::Mode MprisService::ModeForLoopStatus(PlayOrder::Mode now, const QString& loop) {
  if (loop == QLatin1String("Track")) return PlayOrder::Mode::RepeatOne;
  if (loop == QLatin1String("None")) return PlayOrder::Mode::Once;
  if (loop == QLatin1String("Playlist"))
    return now == PlayOrder::Mode::Shuffle ? now : PlayOrder::Mode::ListLoop;
  return now;  // not a loop status: nothing changes
}

// The mode before shuffling is not remembered: RepeatOne, switched to shuffle and back, ends as
// ListLoop. Switching off when not shuffling changes nothing.
PlayOrder::Mode MprisService::ModeForShuffle(PlayOrder::Mode now, bool on) {
  if (on) return PlayOrder::Mode::Shuffle;
  return now == PlayOrder::Mode::Shuffle ? PlayOrder::Mode::ListLoop : now;
}

QString MprisService::StatusText(const PlayerState& st) {
  switch (st.status) {
    case PlayerState::kPlaying: return QStringLiteral("Playing");
    case PlayerState::kPaused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
  }
}

QVariantMap MprisService::Metadata(const PlayerState& st) const {
  QVariantMap m;
  // Wrapped as a QDBusObjectPath so that it travels as an object path, the type MPRIS gives the
  // track id, and not as a string. It is present even when nothing plays, so the map is not empty.
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(st.status ? st.item : -1)));
  if (st.status == PlayerState::kStopped || st.path.empty()) return m;
  const QString path = Q(st.path);
  // A real URI of the file's bytes: spaces, non-ASCII and undecodable bytes escaped.
  m.insert(QStringLiteral("xesam:url"), QString::fromStdString(PathToFileUri(Utf16ToUtf8(st.path))));
  // An untitled item shows its file name; an empty artist or album or a zero length is left out
  // rather than sent blank.
  m.insert(QStringLiteral("xesam:title"), st.title.empty() ? QFileInfo(path).fileName() : Q(st.title));
  if (!st.artist.empty()) m.insert(QStringLiteral("xesam:artist"), QStringList{Q(st.artist)});
  if (!st.album.empty()) m.insert(QStringLiteral("xesam:album"), Q(st.album));
  if (st.lengthMs) m.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(st.lengthMs) * 1000);
  return m;
}

// Qt does not emit PropertiesChanged for adaptor properties, so the signal is built by hand. The
// third argument, the names of properties changed without a value, is empty because the new values
// are sent along.
void MprisService::Changed(const QString& interface, const QVariantMap& changed) {
  QDBusMessage msg = QDBusMessage::createSignal(QString::fromLatin1(kPath),
                                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("PropertiesChanged"));
  msg << interface << changed << QStringList();
  QDBusConnection::sessionBus().send(msg);
}

// The last* fields start at values no reading is expected to give, such as a volume of -1, so the
// first poll announces everything. Each is updated in the step that queues its change, which keeps
// a change from being sent twice.
void MprisService::Poll() {
  if (!registered_) return;
  const PlayerState st = State();
  QVariantMap changed;
  const QString status = StatusText(st);
  if (status != lastStatus_) changed.insert(QStringLiteral("PlaybackStatus"), lastStatus_ = status);
  const QVariantMap meta = Metadata(st);
  if (meta != lastMetadata_) changed.insert(QStringLiteral("Metadata"), lastMetadata_ = meta);
  const double volume = dlg_.Volume() / 100.0;
  if (volume != lastVolume_) changed.insert(QStringLiteral("Volume"), lastVolume_ = volume);
  const int canGo = HasItems() ? 1 : 0;
  if (canGo != lastCanGo_) {
    lastCanGo_ = canGo;
    for (const char* name : {"CanPlay", "CanGoNext", "CanGoPrevious"})
      changed.insert(QString::fromLatin1(name), canGo == 1);
  }
  const PlayOrder::Mode mode = dlg_.CurrentPlayMode();
  if (!lastMode_ || *lastMode_ != mode) {
    lastMode_ = mode;
    // Sent as a pair since both derive from the mode: going from RepeatOne to Shuffle turns
    // "Track" into "Playlist" and false into true.
    changed.insert(QStringLiteral("LoopStatus"), LoopStatusText(mode));
    changed.insert(QStringLiteral("Shuffle"), mode == PlayOrder::Mode::Shuffle);
  }
  if (!changed.isEmpty()) Changed(QString::fromLatin1(kPlayerInterface), changed);
}

}  // namespace lyra

#include "MprisService.moc"
