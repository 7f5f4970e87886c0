// One loader window per user session: the first copy holds a lock in the user's runtime
// folder and listens on a local socket beside it; a later copy finds the lock held, asks
// the first through the socket to bring its window to the front, and ends. Port 69 stays
// with the first, so the second never reaches the bind that would fail.
#pragma once

#include <functional>
#include <memory>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace quarnel {

class TSingleInstance : public QObject {
public:
    // Takes the lock "quarnel.lock" in folder ($XDG_RUNTIME_DIR in the program). A folder
    // where no lock can be made counts as first: the loader starts as it always has.
    explicit TSingleInstance(const QString& folder);
    ~TSingleInstance() override;

    bool IsFirst() const { return first_; }

    // The first copy: from now on a later copy's request calls show on this thread.
    // False when the socket cannot be opened (the lock still holds).
    bool ServeShowRequests(std::function<void()> show);

    // A later copy: asks the first to show its window, waiting for its answer at most
    // timeoutMs (the first may still be starting). Blocking; needs no event loop.
    bool AskFirstToShow(int timeoutMs) const;

    // The user's runtime folder, as Qt finds it ($XDG_RUNTIME_DIR, or one Qt makes).
    static QString RuntimeFolder();

private:
    void Answer();

    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> show_;
    bool first_ = true;
};

} // namespace quarnel
