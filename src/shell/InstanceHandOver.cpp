#include "shell/InstanceHandOver.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace qvl {

namespace {

constexpr char kSocketFileName[] = "qvl-textcmd";
constexpr char kFolderPrefix[] = "qvl-";
// The text ends with a zero byte (no argument can hold one); the receiver answers with one
// acknowledge byte once it has taken the whole text.
constexpr char kEndOfText = '\0';
constexpr char kTaken = '\x06';
constexpr qsizetype kMaxForwardedBytes = qsizetype{kMaxForwardedChars} * 4;  // UTF-8

// A real folder (not a link) owned by this user that nobody else may enter or change.
bool IsPrivateFolder(const QString& path) {
  struct stat facts {};
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &facts) != 0) return false;
  return S_ISDIR(facts.st_mode) && facts.st_uid == ::getuid() && (facts.st_mode & 077) == 0;
}

// A socket file owned by this user.
bool IsOwnSocket(const QString& path) {
  struct stat facts {};
  if (::lstat(QFile::encodeName(path).constData(), &facts) != 0) return false;
  return S_ISSOCK(facts.st_mode) && facts.st_uid == ::getuid();
}

// "qvl-<uid>" in `parent`, made private when it does not exist yet. An existing folder is taken
// only as it is: one that is not private may have been prepared by someone else, and its
// contents cannot be trusted. Empty when it is not private.
QString PrivateFolderIn(const QString& parent) {
  const QString folder =
      QDir(parent).filePath(QString::fromLatin1(kFolderPrefix) + QString::number(::getuid()));
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(folder) ? folder : QString();
}

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made when missing.
QString CacheFolder() {
  const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  const QString folder = QDir::isAbsolutePath(cache) ? cache : QDir::home().filePath(".cache");
  QDir().mkpath(folder);
  return folder;
}

// "qvl-<uid>" in the temporary folder; when another user made one there first (or it is not
// private for another reason), the same in the user's cache folder, and standard error says
// why, once, so that the hand-over still works and the user learns of the folder.
QString PrivateTemporaryFolder() {
  const QString temporary = QDir::tempPath();
  if (const QString folder = PrivateFolderIn(temporary); !folder.isEmpty()) return folder;
  const QString fallback = PrivateFolderIn(CacheFolder());
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr,
                 "qvl: the folder \"%s\" is not private to you (another user may have made it); "
                 "the hand-over between starts uses \"%s\" instead\n",
                 QFile::encodeName(QDir(temporary).filePath(QString::fromLatin1(kFolderPrefix) +
                                                            QString::number(::getuid())))
                     .constData(),
                 fallback.isEmpty() ? "no folder" : QFile::encodeName(fallback).constData());
  }
  return fallback;
}

int RemainingMs(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

}  // namespace

QString InstanceSocketFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime)) return runtime;
  return PrivateTemporaryFolder();
}

QString InstanceSocketName() {
  const QString folder = InstanceSocketFolder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(kSocketFileName));
}

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == ::getuid();
}

QString JoinForwardedArguments(const QStringList& arguments) {
  QString text;
  for (const QString& argument : arguments) text += argument + QStringLiteral("\r\n");
  return text;
}

QStringList SplitForwardedText(const QString& text) {
  return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
}

bool HandOverToRunningInstance(const QStringList& arguments) {
  const QString name = InstanceSocketName();
  if (name.isEmpty() || !IsOwnSocket(name)) return false;
  const QDeadlineTimer deadline(kHandOverAnswerMs);
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(RemainingMs(deadline))) return false;
  if (!PeerIsThisUser(static_cast<int>(socket.socketDescriptor()))) return false;
  QByteArray text = JoinForwardedArguments(arguments).left(kMaxForwardedChars).toUtf8();
  text.append(kEndOfText);
  socket.write(text);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(RemainingMs(deadline))) return false;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(RemainingMs(deadline))) return false;
  }
  char answer = 0;
  return socket.getChar(&answer) && answer == kTaken;
}

TTextCmd::TTextCmd(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TTextCmd::Accept);
}

TTextCmd::~TTextCmd() { server_->close(); }

bool TTextCmd::Listen() {
  const QString name = InstanceSocketName();
  if (name.isEmpty()) return false;
  if (server_->listen(name)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // A socket that nobody answers on was left behind by an instance that died; a live one stays.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(kHandOverAnswerMs)) return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

void TTextCmd::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf(kEndOfText);
      if (end < 0) {
        if (buffer->size() > kMaxForwardedBytes) socket->abort();
        return;
      }
      const QString text = QString::fromUtf8(buffer->left(end)).left(kMaxForwardedChars);
      buffer->clear();
      socket->putChar(kTaken);
      socket->flush();
      socket->disconnectFromServer();
      emit CommandLineReceived(SplitForwardedText(text));
    });
  }
}

}  // namespace qvl
