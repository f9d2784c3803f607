// InstanceHandOver: handing the command line of a second start to the running instance. The running
// main window listens on a local socket in a folder private to the user (TTextCmd); a second
// start sends its arguments, each followed by CR LF, waits for the receiver's answer and ends.
// Both ends deal only with the same user: the folder is checked, the socket file must be the
// user's, and each end checks the other's credentials.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace qvl {

// At most this many characters of a forwarded command line are taken.
inline constexpr int kMaxForwardedChars = 64000;
// A sender that has no answer within this time starts normally instead.
inline constexpr int kHandOverAnswerMs = 2000;

// The folder of this user's hand-over socket: $XDG_RUNTIME_DIR when it is private to the user,
// else "qvl-<uid>" in the temporary folder, created with mode 0700; when that one is not private
// (another user made it first), "qvl-<uid>" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), and standard error says so once. A folder counts as private when it is a real
// folder (not a link), owned by the user, with no access for anyone else. Empty when there is no
// such folder: the program then runs without a hand-over.
QString InstanceSocketFolder();
// The socket in that folder; empty when there is none.
QString InstanceSocketName();

// True when the process at the other end of the connected local socket `fd` runs as this user.
bool PeerIsThisUser(int fd);

// The arguments as one text, each followed by CR LF.
QString JoinForwardedArguments(const QStringList& arguments);
// The lines of a forwarded text (empty lines dropped).
QStringList SplitForwardedText(const QString& text);

// Sends the arguments to a running instance of this user; true when one answered that it took
// them. False, within kHandOverAnswerMs, when there is none, when the socket or its listener is
// not the user's, or when no answer comes.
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
