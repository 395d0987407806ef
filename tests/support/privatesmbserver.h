#pragma once

// A real Samba server for the accounts tests, started on 127.0.0.1 inside a private mount and network
// namespace, with its own smb.conf and accounts, and stopped by process id.
//
//     // At file scope of the test program, so that it happens before any thread starts:
//     static const QString kNoNamespaces = velmora::testing::enterPrivateNamespaces();
//
//     PrivateSmbServer server;
//     const QString problem = server.start({ "acct1", "acct2", "acct3" });   // empty when it runs
//     ... NetUserEnum against "127.0.0.1", credentials server.user() / server.password() ...
//
// The test program enters the namespaces itself: 127.0.0.1 there is a loopback of its own, no other address is
// reachable, and the machine's /etc is replaced, in that namespace only, by a private copy in which useradd adds
// the accounts. So neither the machine's accounts nor any network outside the program is ever touched. Where the
// namespaces cannot be made (no privilege), enterPrivateNamespaces() says why and the tests skip with that.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace velmora::testing {

// Gives the program a mount and network namespace of its own, with the loopback up. Empty when done, else why
// not. The program also becomes the reaper of the processes its servers leave behind, so that they can be
// waited for and none is left to the machine.
inline QString enterPrivateNamespaces()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root to make a private mount and network namespace");
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS | CLONE_NEWNET) is not allowed here: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Nothing mounted from now on may reach the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0
        && (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    const int upErrno = errno;
    if (fd >= 0)
        close(fd);
    if (!up)
        return QStringLiteral("cannot bring up the private loopback: %1")
            .arg(QString::fromLocal8Bit(std::strerror(upErrno)));
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return QString();
}

class PrivateSmbServer
{
public:
    PrivateSmbServer()
        : m_password(QStringLiteral("Vt-%1").arg(QRandomGenerator::global()->generate64(), 0, 36))
    {
    }
    ~PrivateSmbServer() { stop(); }
    PrivateSmbServer(const PrivateSmbServer&) = delete;
    PrivateSmbServer& operator=(const PrivateSmbServer&) = delete;

    static QString address() { return QStringLiteral("127.0.0.1"); }
    // Every account gets the same password, made up for this run; the first account is the one to log on with.
    QString user() const { return m_accounts.value(0); }
    const QString& password() const { return m_password; }
    // The accounts in the order the server keeps them (its own listing's order).
    const QStringList& serverOrder() const { return m_serverOrder; }
    QString folder() const { return m_dir.path(); }

    // Adds the accounts (to the private /etc and to the server's own account database) and starts the server;
    // the unixOnly accounts go to the private /etc alone, so that this computer has them and the server does not.
    // Empty when it listens, else what failed.
    QString start(const QStringList& accounts, const QStringList& unixOnly = {})
    {
        m_accounts = accounts;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (const QString problem = privateEtc(); !problem.isEmpty())
            return problem;
        for (const char* sub : { "private", "lock", "state", "cache", "pid", "log", "ncalrpc" })
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
        if (const QString problem = writeConfig(); !problem.isEmpty())
            return problem;
        for (const QString& name : accounts + unixOnly) {
            if (getpwnamExists(name))
                continue;
            if (const QString problem = run(QStringLiteral("useradd"),
                    { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-l"), QStringLiteral("-s"),
                        QStringLiteral("/usr/sbin/nologin"), name });
                !problem.isEmpty())
                return problem;
            if (unixOnly.contains(name))
                continue;
            if (const QString problem = run(QStringLiteral("pdbedit"),
                    { QStringLiteral("-s"), config(), QStringLiteral("-t"), QStringLiteral("-a"), QStringLiteral("-u"),
                        name },
                    (m_password + QLatin1Char('\n') + m_password + QLatin1Char('\n')).toUtf8());
                !problem.isEmpty())
                return problem;
        }
        QString listing;
        if (const QString problem
            = run(QStringLiteral("pdbedit"), { QStringLiteral("-s"), config(), QStringLiteral("-L") }, {}, &listing);
            !problem.isEmpty())
            return problem;
        m_serverOrder.clear();
        for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            m_serverOrder << line.section(QLatin1Char(':'), 0, 0);

        // The RPC services (the account database among them) run in their own daemon, started here rather than
        // on demand, so that every process of the server is one this test started and stops.
        m_dcerpcd = startDaemon(QStringLiteral("/usr/libexec/samba/samba-dcerpcd"),
            { QStringLiteral("--libexec-rpcds") }, QStringLiteral("dcerpcd.out"));
        m_smbd = startDaemon(QStringLiteral("smbd"), {}, QStringLiteral("smbd.out"));
        if (!m_dcerpcd || !m_smbd)
            return QStringLiteral("smbd or samba-dcerpcd did not start");
        for (int i = 0; i < 200; ++i) {
            if (listens() && QFile::exists(m_dir.filePath(QStringLiteral("ncalrpc/np/samr"))))
                return QString();
            if (m_smbd->state() != QProcess::Running || m_dcerpcd->state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        return QStringLiteral("the private smbd did not come up; its output: %1").arg(log());
    }

    // Stops both daemons by their process ids and waits for every process they left.
    void stop()
    {
        for (std::unique_ptr<QProcess>* daemon : { &m_smbd, &m_dcerpcd }) {
            if (*daemon && (*daemon)->state() != QProcess::NotRunning) {
                (*daemon)->terminate();
                if (!(*daemon)->waitForFinished(10000)) {
                    (*daemon)->kill();
                    (*daemon)->waitForFinished(10000);
                }
            }
            daemon->reset();
        }
        reapLeftovers();
    }

    QString log() const
    {
        QString text;
        for (const char* name : { "smbd.out", "dcerpcd.out" }) {
            QFile f(m_dir.filePath(QString::fromLatin1(name)));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(f.readAll().right(4000));
        }
        return text;
    }

private:
    QString config() const { return m_dir.filePath(QStringLiteral("smb.conf")); }

    static bool getpwnamExists(const QString& name)
    {
        return QProcess::execute(QStringLiteral("getent"), { QStringLiteral("passwd"), name }) == 0;
    }

    // The machine's /etc, copied, and mounted over /etc in this namespace only: useradd changes the copy.
    QString privateEtc()
    {
        static bool done = false;
        if (done)
            return QString();
        static QTemporaryDir etc;
        if (!etc.isValid())
            return QStringLiteral("no folder for the private /etc");
        if (const QString problem
            = run(QStringLiteral("cp"), { QStringLiteral("-a"), QStringLiteral("/etc/."), etc.path() });
            !problem.isEmpty())
            return problem;
        if (mount(QFile::encodeName(etc.path()).constData(), "/etc", nullptr, MS_BIND, nullptr) != 0)
            return QStringLiteral("cannot mount the private /etc: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        done = true;
        return QString();
    }

    QString writeConfig()
    {
        QFile f(config());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
            return QStringLiteral("cannot write %1").arg(config());
        const QString d = m_dir.path();
        QTextStream out(&f);
        out << "[global]\n"
            << "  workgroup = VTEST\n"
            << "  netbios name = VTESTSRV\n"
            << "  server role = standalone server\n"
            << "  interfaces = 127.0.0.1\n"
            << "  bind interfaces only = yes\n"
            << "  disable netbios = yes\n"
            << "  smb ports = 445\n"
            << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
            << "  private dir = " << d << "/private\n"
            << "  lock directory = " << d << "/lock\n"
            << "  state directory = " << d << "/state\n"
            << "  cache directory = " << d << "/cache\n"
            << "  pid directory = " << d << "/pid\n"
            << "  ncalrpc dir = " << d << "/ncalrpc\n"
            << "  log file = " << d << "/log/log.%m\n"
            << "  load printers = no\n"
            << "  printing = bsd\n"
            << "  printcap name = /dev/null\n"
            << "  disable spoolss = yes\n"
            << "  rpc start on demand helpers = no\n";
        return QString();
    }

    QString run(
        const QString& program, const QStringList& args, const QByteArray& input = {}, QString* output = nullptr) const
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(10000))
            return QStringLiteral("%1 did not start").arg(program);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("%1 did not finish").arg(program);
        }
        if (output)
            *output = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("%1 %2 failed: %3")
                .arg(program, args.join(QLatin1Char(' ')),
                    QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()));
        return QString();
    }

    std::unique_ptr<QProcess> startDaemon(const QString& program, const QStringList& args, const QString& out)
    {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(m_dir.filePath(out));
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program,
            QStringList { QStringLiteral("-s"), config(), QStringLiteral("-F"), QStringLiteral("--debug-stdout"),
                QStringLiteral("-d1") }
                + args);
        if (!p->waitForStarted(10000))
            return nullptr;
        return p;
    }

    static bool listens()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(445);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

    // The daemons' helpers (smbd-notifyd, rpcd_*) end on their own once their parent is gone; as this program
    // is their reaper, they are waited for here, and ended by pid only if they outstay their parent by 10 s.
    static void reapLeftovers()
    {
        for (int round = 0; round < 200; ++round) {
            const QList<pid_t> left = ownOrphans();
            if (left.isEmpty())
                return;
            for (pid_t pid : left) {
                if (round == 199)
                    ::kill(pid, SIGKILL);
                waitpid(pid, nullptr, round == 199 ? 0 : WNOHANG);
            }
            QThread::msleep(50);
        }
    }

    // Samba processes whose parent is now this program.
    static QList<pid_t> ownOrphans()
    {
        QList<pid_t> pids;
        const QString me = QString::number(getpid());
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const pid_t pid = entry.toInt(&numeric);
            if (!numeric)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromLocal8Bit(stat.readAll());
            const qsizetype open = text.indexOf(QLatin1Char('('));
            const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
            if (open < 0 || close < open)
                continue;
            const QString comm = text.mid(open + 1, close - open - 1);
            const QStringList rest = text.mid(close + 2).split(QLatin1Char(' '));
            if (rest.size() < 2 || rest[1] != me)
                continue;
            if (comm.startsWith(QLatin1String("smbd")) || comm.startsWith(QLatin1String("rpcd_"))
                || comm.startsWith(QLatin1String("samba")))
                pids << pid;
        }
        return pids;
    }

    QTemporaryDir m_dir;
    QString m_password;
    QStringList m_accounts;
    QStringList m_serverOrder;
    std::unique_ptr<QProcess> m_smbd;
    std::unique_ptr<QProcess> m_dcerpcd;
};

} // namespace velmora::testing
