#pragma once
// One running copy per user. The copy that holds a lock file in the user's
// runtime folder runs; it listens on a local socket beside it. A copy that
// cannot take the lock connects to that socket (retrying for about two
// seconds, while the running copy may still be starting), asks it to
// "activate" (bring its window to the front) and exits.
//
// The lock decides, not the socket: two copies starting together could both
// find no socket, and listening can take over a live copy's socket.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace orvanta {

class SingleInstance : public QObject {
  Q_OBJECT
public:
  // A local socket's path must fit the system's address field with its
  // terminating zero.
  static constexpr qsizetype maxSocketPathBytes = 107;
  // How long a second copy tries to reach the running one.
  static constexpr int handOffTimeoutMs = 2000;

  struct Paths {
    QString lockFile;
    QString socket;
  };
  // The lock file and socket in the user's runtime folder ($XDG_RUNTIME_DIR);
  // when that folder's path is too long for a socket, the socket goes to
  // the temporary folder under a per-user name.
  static Paths defaultPaths();

  enum class Role {
    running,    // this copy holds the lock and runs
    handedOff,  // another copy runs and was asked to activate
    unreachable,  // another copy holds the lock but did not answer in time
  };

  explicit SingleInstance(Paths paths, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Decides this copy's role; call once, on the main thread, before the
  // copy starts anything else. When the lock file cannot be used at all
  // (no runtime folder, no permission), the copy runs without the rule.
  Role claim();

  // Whether the running copy listens for other copies.
  bool isListening() const { return server_ != nullptr && server_->isListening(); }
  const Paths& paths() const { return paths_; }

signals:
  // Another copy asked this one to bring its window to the front.
  void activateRequested();

private:
  void listen();
  void acceptConnections();
  bool askRunningCopyToActivate();

  const Paths paths_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace orvanta
