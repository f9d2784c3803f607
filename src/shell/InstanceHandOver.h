// TextCmd: handing the command line of a second start to the running instance. The running
// main window listens on a per-user local socket (TTextCmd); a second start sends its
// arguments, each followed by CR LF, and ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace qvl {

// At most this many characters of a forwarded command line are taken.
inline constexpr int kMaxForwardedChars = 64000;

// The socket of this user's running instance: in the user's private runtime folder when there is
// one, otherwise a name that carries the user id.
QString InstanceSocketName();

// The arguments as one text, each followed by CR LF.
QString JoinForwardedArguments(const QStringList& arguments);
// The lines of a forwarded text (empty lines dropped).
QStringList SplitForwardedText(const QString& text);

// Sends the arguments to a running instance; true when one took them.
bool HandOverToRunningInstance(const QStringList& arguments);

// The receiver of forwarded command lines, owned by the main window.
class TTextCmd : public QObject {
  Q_OBJECT
 public:
  explicit TTextCmd(QObject* parent = nullptr);
  ~TTextCmd() override;

  // Starts listening; a socket left behind by an instance that died is replaced. False when the
  // socket cannot be created (the program then simply runs without a receiver).
  bool Listen();

 signals:
  void CommandLineReceived(const QStringList& lines);

 private:
  void Accept();

  QLocalServer* server_;
};

}  // namespace qvl
