#pragma once

#include <QString>

#include <exception>

namespace velmora::automation {

// The only exception type that crosses a layer: an automation fault with its run-time number.
class Error : public std::exception
{
public:
    Error(int number, QString description, QString source = {});

    int number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const QString& source() const noexcept { return m_source; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_description;
    QString m_source;
    QByteArray m_what;
};

// The run-time numbers the platform and the transport use.
namespace err {
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int TypeMismatch = 13;
inline constexpr int BadFileName = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int FileAlreadyExists = 58;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int UserInterrupt = 18;
inline constexpr int DeviceIOError = 57;
inline constexpr int DiskFull = 61;
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int OutOfMemory = 7;
inline constexpr int ObjectRequired = 424;
inline constexpr int AutomationError = 440;
inline constexpr int CannotCreateObject = 429;
inline constexpr int NoSuchMember = 438;
inline constexpr int WrongArgumentCount = 450;
inline constexpr int ServerWentAway = 462;
inline constexpr int DialogCancelled = 32755;
// Host error numbers that tools test.
inline constexpr int FileNotSupported = 50028;
inline constexpr int UserImportLocked = 50035;
inline constexpr int NoSuchUser = 51037;
} // namespace err

} // namespace velmora::automation
