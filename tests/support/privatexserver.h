#pragma once

// An X server of the test's own: Xvfb on the first free display number, which it reports itself
// (-displayfd), and stopped by its process id. Tests that need the real X clipboard between processes
// run on one (velmora_add_test ... X11).

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace velmora::testing {

class PrivateXServer
{
public:
    PrivateXServer() = default;
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts the server and waits until it accepts clients. False with `error` set when it cannot.
    bool start(QString& error);
    void stop();

    // ":N", for DISPLAY.
    const QByteArray& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

} // namespace velmora::testing
