#pragma once

// What the benchmarks share: the folders they work in, the host process they measure against (`velmora serve` on
// the benchmark's own runtime and state folders), a few timing loops, and the way a failed benchmark ends. A
// benchmark's `main` hands its body to `run`, and the body owns its folders and its host through `Scratch` and
// `Host`: whatever stops it (a failed check through `fail`, an automation error, the host not answering), the host
// is stopped by its process id and the folders are removed before the program ends. Each benchmark that starts a
// host names the binary in VELMORA_BINARY.

#include "automation/client.h"
#include "automation/error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#ifdef VELMORA_BINARY
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace velmora::bench {

// A check of the benchmark that did not hold; `run` prints it.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString& what)
        : std::runtime_error(what.toStdString())
    {
    }
};

[[noreturn]] inline void fail(const QString& what)
{
    throw Failure(what);
}

// Runs a benchmark's body and returns its exit status. What stops the body on the way is printed as
// "<program>: <what>" on the standard error and makes the status 1; by then the body's folders and host are gone.
inline int run(const char* program, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const automation::Error& e) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(e.description()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
    }
    return 1;
}

// A temporary folder with the host's runtime and state folders and the ones named below it, removed with all that
// is in it when the object goes.
class Scratch
{
public:
    explicit Scratch(std::initializer_list<const char*> folders = {})
    {
        if (!m_root.isValid())
            fail(QStringLiteral("cannot create a temporary folder"));
        const QDir dir(m_root.path());
        for (const char* folder : { "runtime", "state" })
            if (!dir.mkpath(QString::fromLatin1(folder)))
                fail(QStringLiteral("cannot create %1").arg(QString::fromLatin1(folder)));
        for (const char* folder : folders)
            if (!dir.mkpath(QString::fromLatin1(folder)))
                fail(QStringLiteral("cannot create %1").arg(QString::fromLatin1(folder)));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    QString path(const QString& relative) const { return QDir(m_root.path()).filePath(relative); }
    QString runtime() const { return path(QStringLiteral("runtime")); }
    QString state() const { return path(QStringLiteral("state")); }

    // Writes the drive map, a line "X: <folder>" for each drive in the order given, and names it in this
    // process's VELMORA_DRIVES, for the tools the benchmark runs in process. Returns the map's path.
    QString mapDrives(std::initializer_list<std::pair<char, QString>> drives) const
    {
        const QString map = path(QStringLiteral("drives"));
        QByteArray text;
        for (const auto& [letter, folder] : drives)
            text += QByteArray(1, letter) + ": " + QFile::encodeName(folder) + "\n";
        QFile f(map);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            fail(QStringLiteral("cannot write the drive map"));
        qputenv("VELMORA_DRIVES", QFile::encodeName(map));
        return map;
    }

private:
    QTemporaryDir m_root;
};

// Writes `content` to the file at `path`, or fails.
inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// "page-00042.txt": the name of the i-th of a folder's pages.
inline QString pageName(int i)
{
    return QStringLiteral("page-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
}

// A folder (made if need be) of `count` pages of 700 bytes each.
inline void writePages(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot create %1").arg(folder));
    const QByteArray content(700, 'r');
    for (int i = 0; i < count; ++i)
        writeFile(folder + u'/' + pageName(i), content);
}

// The system's environment with the benchmark's drive map.
inline QProcessEnvironment withDrives(const QString& drives)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_DRIVES"), drives);
    return env;
}

#ifdef VELMORA_BINARY

// A `velmora serve` of the benchmark's own. It is started with `env`, opening `catalogs`, and the constructor
// returns once it printed the line it prints when it serves (a failure when no such line came within a minute).
// Unless it quit, it is killed by its process id when the object goes; and as it dies with the benchmark's
// process, it cannot outlive even a benchmark that crashed.
class Host
{
public:
    Host(const QProcessEnvironment& env, const QString& runtime, const QString& state, const QStringList& catalogs = {})
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const pid_t benchmark = ::getpid();
        m_process.setChildProcessModifier([benchmark] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The benchmark may have ended between the fork and the line above.
            if (::getppid() != benchmark)
                ::_exit(1);
        });
        m_process.start(QStringLiteral(VELMORA_BINARY),
            QStringList { QStringLiteral("--runtime-dir"), runtime, QStringLiteral("serve"),
                QStringLiteral("--state-dir"), state }
                + catalogs);
        QByteArray ready;
        while (!ready.contains('\n')) {
            if (!m_process.waitForReadyRead(60000)) {
                stop();
                fail(QStringLiteral("the host did not start"));
            }
            ready += m_process.readAllStandardOutput();
        }
    }
    ~Host() { stop(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // After the benchmark asked the host to Quit: true when it ended within a minute; otherwise it is killed.
    bool waitForQuit()
    {
        if (m_process.waitForFinished(60000))
            return true;
        stop();
        return false;
    }

private:
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    QProcess m_process;
};

#endif

// A new catalog of the host at `path`, made through the application object as a tool makes one.
inline automation::DispatchPtr createCatalog(const automation::DispatchPtr& application, const QString& path)
{
    return application->call(automation::Member::named(QStringLiteral("CreateCatalog")), { automation::Variant(path) })
        .toObject();
}

// Microseconds per call of `call(i)`, for i from 0 to `times` - 1, made one after another.
template <typename Call> double microsecondsEach(int times, Call&& call)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i)
        call(i);
    return double(clock.nsecsElapsed()) / 1000.0 / times;
}

// Seconds that `work` takes.
template <typename Work> double secondsOf(Work&& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The middle one of `values` (of an even count, the upper of the two in the middle).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of `runs` runs of `work` in milliseconds, and in `worst` the slowest of them.
template <typename Work> double medianMs(int runs, Work&& work, double* worst = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    if (worst)
        *worst = times.back();
    return times[times.size() / 2];
}

} // namespace velmora::bench
