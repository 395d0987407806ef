#pragma once

// Files that are no plain files (a named pipe, a UNIX socket, a device), for the tests that show each one refused
// by name and never opened: an open of a pipe would wait for a writer, a read of a device would never end.
//
// Each maker returns what it could not make and why, or an empty string when the file is there, so that a test
// either asserts on it or skips with the reason:
//
//     ASSERT_EQ(makeFifo(path), "");
//     if (const std::string why = makeFifo(path); !why.empty())
//         GTEST_SKIP() << why;

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::testing {

namespace nonregularfiles_detail {

inline std::string failed(const char* what, const QString& nativePath, int error)
{
    return std::string("cannot make ") + what + " " + QFile::encodeName(nativePath).toStdString() + ": "
        + std::strerror(error);
}

} // namespace nonregularfiles_detail

// A named pipe at the path, with nothing on either end.
[[nodiscard]] inline std::string makeFifo(const QString& nativePath, mode_t mode = 0644)
{
    if (::mkfifo(QFile::encodeName(nativePath).constData(), mode) != 0)
        return nonregularfiles_detail::failed("the named pipe", nativePath, errno);
    return {};
}

// A device at the path: a link to /dev/zero, which any user may make (a node of its own would need root). Whatever
// follows the link finds a character device that never ends.
[[nodiscard]] inline std::string makeDeviceLink(const QString& nativePath)
{
    if (::symlink("/dev/zero", QFile::encodeName(nativePath).constData()) != 0)
        return nonregularfiles_detail::failed("the link to /dev/zero", nativePath, errno);
    return {};
}

// A UNIX stream socket bound at the path for as long as this object lives (nobody listens on it). The socket file
// stays behind when it goes, as a socket's file does.
class BoundSocket
{
public:
    explicit BoundSocket(const QString& nativePath)
    {
        const QByteArray path = QFile::encodeName(nativePath);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path) {
            m_failure = nonregularfiles_detail::failed("the socket", nativePath, ENAMETOOLONG) + " (at most "
                + std::to_string(sizeof address.sun_path - 1) + " bytes)";
            return;
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_failure = nonregularfiles_detail::failed("the socket", nativePath, errno);
            return;
        }
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            m_failure = nonregularfiles_detail::failed("the socket", nativePath, errno);
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    // Empty when the socket is bound at its path.
    const std::string& failure() const { return m_failure; }

private:
    int m_fd = -1;
    std::string m_failure;
};

// One of each side by side in a folder: pipe<suffix>, socket<suffix> and zero<suffix> (the link to /dev/zero).
// failure() says what could not be made, or is empty when all three are there.
class NonRegularFilesIn
{
public:
    NonRegularFilesIn(const QString& folder, const QString& suffix)
        : m_socket(folder + QStringLiteral("/socket") + suffix)
    {
        m_failure = makeFifo(folder + QStringLiteral("/pipe") + suffix);
        if (m_failure.empty())
            m_failure = m_socket.failure();
        if (m_failure.empty())
            m_failure = makeDeviceLink(folder + QStringLiteral("/zero") + suffix);
    }

    const std::string& failure() const { return m_failure; }

private:
    BoundSocket m_socket;
    std::string m_failure;
};

} // namespace velmora::testing
