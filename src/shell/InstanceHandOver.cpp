#include "shell/InstanceHandOver.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <unistd.h>

#include <memory>

namespace qvl {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 3000;
constexpr char kSocketFileName[] = "qvl-textcmd";

}  // namespace

QString InstanceSocketName() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QString::fromLatin1(kSocketFileName));
  return QString::fromLatin1(kSocketFileName) + QLatin1Char('-') + QString::number(getuid());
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
  QLocalSocket socket;
  socket.connectToServer(InstanceSocketName());
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(JoinForwardedArguments(arguments).left(kMaxForwardedChars).toUtf8());
  if (!socket.waitForBytesWritten(kWriteTimeoutMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteTimeoutMs);
  return true;
}

TTextCmd::TTextCmd(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TTextCmd::Accept);
}

TTextCmd::~TTextCmd() { server_->close(); }

bool TTextCmd::Listen() {
  const QString name = InstanceSocketName();
  if (server_->listen(name)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // A socket that nobody answers on was left behind by an instance that died; a live one stays.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(kConnectTimeoutMs)) return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

void TTextCmd::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // UTF-8 takes at most 4 bytes a character: more than that is cut off at the source.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxForwardedChars * 4) socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const QString text = QString::fromUtf8(buffer->left(kMaxForwardedChars * 4)).left(kMaxForwardedChars);
      socket->deleteLater();
      emit CommandLineReceived(SplitForwardedText(text));
    });
  }
}

}  // namespace qvl
