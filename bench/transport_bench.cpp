// What one automation call costs the tools: a property get through the host's socket against a bare
// request/response of the same sizes over a socket pair, and a relink-style walk over a large catalog.
//
// Prints first, with the client, the host and the floor's two threads all pinned to one CPU (where the
// scheduler puts two threads moves the unpinned ratio more than the code does), then Google Benchmark's
// own table and the unpinned lines:
//   round trip pinned: automation 14.6 us, bare 7.7 us, ratio 1.89
//   round trip pinned, bare looking before blocking: bare 8.1 us, ratio 1.80
//   round trip pinned, constant get: automation 10.2 us, ratio 1.32
//   instructions per call: host 21500, client 9600 (user space, pinned)
//   allocations per call: host 6.0, client 3.0
//   round trip: automation 44.1 us, bare 22.3 us, ratio 1.98
//   relink walk: N records/s

#include "host/host.h"

#include "automation/client.h"
#include "automation/endpoint.h"
#include "automation/error.h"
#include "automation/protocol.h"
#include "automation/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>
#include <map>
#include <sched.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Heap allocations per thread, counted where the C library's are taken over (not under a sanitizer, which
// takes them over itself).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_COUNT_ALLOCATIONS 0
#else
#define VELMORA_COUNT_ALLOCATIONS 1
namespace {
thread_local long t_allocations = 0;
}
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* malloc(std::size_t size)
{
    ++t_allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    ++t_allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    ++t_allocations;
    return __libc_realloc(pointer, size);
}
}
#endif

namespace {

using velmora::automation::DispatchPtr;
using velmora::automation::Endpoint;
using velmora::automation::Error;
using velmora::automation::InvokeKind;
using velmora::automation::Member;
using velmora::automation::Variant;
namespace wire = velmora::automation::wire;

constexpr int kWalkRecords = 20000;

[[noreturn]] void die(const QString& what)
{
    std::fprintf(stderr, "velmora_bench_transport: %s\n", qPrintable(what));
    std::exit(1);
}

// The real host, on a thread of its own, answering through a real Endpoint socket: the same work per
// call as a host process, without a second program to start.
class HostThread
{
public:
    HostThread()
    {
        if (!m_base.isValid() || !m_state.isValid() || !m_files.isValid())
            die(QStringLiteral("cannot create temporary folders"));
        // D: is the files folder, for the host as for the tools.
        QFile drives(m_files.filePath(QStringLiteral("drives")));
        if (!drives.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write the drive map"));
        drives.write("D: " + QFile::encodeName(m_files.path()) + "\n");
        drives.close();
        qputenv("VELMORA_DRIVES", QFile::encodeName(drives.fileName()));
        m_context.moveToThread(&m_thread);
        m_thread.start();
        onHost([this] {
            m_host = std::make_unique<velmora::host::Host>(m_state.path());
            m_endpoint = std::make_unique<Endpoint>([this] { return m_host->application(); });
            m_endpoint->listen(
                velmora::automation::runtimeDirectory(m_base.path()), velmora::automation::kApplicationProgId);
        });
    }

    ~HostThread()
    {
        onHost([this] {
            m_endpoint.reset();
            m_host->closeAll();
            m_host.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    void onHost(const std::function<void()>& f)
    {
        QString failure;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                try {
                    f();
                } catch (const Error& e) {
                    failure = e.description();
                }
            },
            Qt::BlockingQueuedConnection);
        if (!failure.isEmpty())
            die(failure);
    }

    // On the host thread only: the front catalog's record at `index`, straight from the host's objects.
    DispatchPtr localRecord(int index)
    {
        const DispatchPtr app = m_host->application();
        const DispatchPtr catalog = app->get(Member::named("FrontCatalog")).toObject();
        const DispatchPtr records = catalog->get(Member::id(3, QStringLiteral("Records"))).toObject();
        return records->call(Member::named("Item"), { Variant(qint32(index)) }).toObject();
    }

    const QString& runtimeBase() const { return m_basePath; }
    QString filesPath() const { return m_files.path(); }

private:
    QTemporaryDir m_base;
    QString m_basePath = m_base.path();
    QTemporaryDir m_state;
    QTemporaryDir m_files;
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<velmora::host::Host> m_host;
    std::unique_ptr<Endpoint> m_endpoint;
};

// --- the bare floor: the same bytes both ways over a socket pair, answered by a thread ----------------

bool readFull(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeFull(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Pins the calling thread to one CPU, or gives it back the CPUs it had.
void pinThisThread(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof(set), &set) != 0)
        die(QStringLiteral("cannot pin a thread to CPU %1: %2")
                .arg(cpu)
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void setThisThreadCpus(const cpu_set_t& set)
{
    ::sched_setaffinity(0, sizeof(set), &set);
}

class BareEcho
{
public:
    // With a CPU, the answering thread runs on that CPU alone.
    BareEcho(std::size_t requestSize, std::size_t responseSize, int cpu = -1)
        : m_request(requestSize, 'q')
        , m_response(responseSize, 'r')
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
            die(QStringLiteral("socketpair failed"));
        m_thread = std::thread([this, cpu] {
            if (cpu >= 0)
                pinThisThread(cpu);
            std::string in(m_request.size(), '\0');
            while (readFull(m_fds[1], in.data(), in.size()))
                if (!writeFull(m_fds[1], m_response.data(), m_response.size()))
                    break;
        });
    }

    ~BareEcho()
    {
        ::shutdown(m_fds[0], SHUT_RDWR);
        m_thread.join();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

    void roundTrip()
    {
        if (!writeFull(m_fds[0], m_request.data(), m_request.size())
            || !readFull(m_fds[0], m_answer.data(), m_response.size()))
            die(QStringLiteral("the bare echo broke off"));
    }

    // The same trip with the wait the automation client makes: non-blocking looks, the CPU given away in
    // between, for up to the client's own bound (and then only every so many calls while they find nothing),
    // before it blocks.
    void roundTripLookingFirst()
    {
        if (!writeFull(m_fds[0], m_request.data(), m_request.size()))
            die(QStringLiteral("the bare echo broke off"));
        std::size_t got = 0;
        if (m_callsUntilLook > 0) {
            --m_callsUntilLook;
        } else {
            const auto until = std::chrono::steady_clock::now() + velmora::automation::kLookBeforeBlocking;
            while (got < m_response.size()) {
                const ssize_t n = ::recv(m_fds[0], m_answer.data() + got, m_response.size() - got, MSG_DONTWAIT);
                if (n > 0) {
                    got += std::size_t(n);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    die(QStringLiteral("the bare echo broke off"));
                if (std::chrono::steady_clock::now() >= until) {
                    m_callsUntilLook = velmora::automation::kCallsBetweenLooks;
                    break;
                }
                ::sched_yield();
            }
        }
        if (got < m_response.size() && !readFull(m_fds[0], m_answer.data() + got, m_response.size() - got))
            die(QStringLiteral("the bare echo broke off"));
    }

private:
    std::string m_request;
    std::string m_response;
    std::string m_answer = std::string(m_response.size(), '\0');
    int m_fds[2] = { -1, -1 };
    int m_callsUntilLook = 0;
    std::thread m_thread;
};

// --- the catalog the walks run over -------------------------------------------------------------------

struct Fixture
{
    std::unique_ptr<HostThread> host;
    DispatchPtr app;
    DispatchPtr records;
    DispatchPtr firstRecord;
    std::size_t requestFrame = 0;
    std::size_t responseFrame = 0;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture x;
        x.host = std::make_unique<HostThread>();
        // Small text files in one folder: the host catalogues them quickly, and the asset paths are as
        // long as real ones.
        const QString folder = x.host->filesPath() + QStringLiteral("/Jobs/2024/Spring catalogue");
        QDir().mkpath(folder);
        for (int i = 0; i < kWalkRecords; ++i) {
            QFile f(QStringLiteral("%1/page-%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write("demo page\n") != 10)
                die(QStringLiteral("cannot write %1").arg(f.fileName()));
        }

        velmora::automation::SocketConnector connector(x.host->runtimeBase());
        x.app = connector.createObject(velmora::automation::kApplicationProgId);
        const DispatchPtr catalog = x.app
                                        ->call(Member::named("CreateCatalog"),
                                            { Variant(x.host->filesPath() + QStringLiteral("/walk.vcat")) })
                                        .toObject();
        catalog->call(Member::id(50, QStringLiteral("CatalogAsset")),
            { Variant(QStringLiteral("D:\\Jobs\\2024\\Spring catalogue")) });
        x.records = catalog->get(Member::id(3, QStringLiteral("Records"))).toObject();
        const int count = x.records->get(Member::named("Count")).toInt();
        if (count != kWalkRecords)
            die(QStringLiteral("the walk catalog holds %1 records instead of %2").arg(count).arg(kWalkRecords));
        x.firstRecord = x.records->call(Member::named("Item"), { Variant(qint32(0)) }).toObject();

        // The frames one Asset get puts on the wire, so that the bare exchange moves the same bytes.
        wire::ObjectCodec codec;
        codec.toId = [](const DispatchPtr&, QString&) -> quint32 { return 1; };
        codec.fromId = [](quint32, const QString&) -> DispatchPtr { return {}; };
        const QString asset = x.firstRecord->get(Member::named("Asset")).toString();
        x.requestFrame = std::size_t(
            wire::frame(wire::encodeInvoke({ 1, 1, Member::named("Asset"), InvokeKind::PropertyGet, {} }, codec))
                .size());
        x.responseFrame = std::size_t(wire::frame(wire::encodeResult({ 1, Variant(asset) }, codec)).size());
        return x;
    }();
    return f;
}

void automationPropertyGet(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.firstRecord->get(Member::named("Asset")));
    state.counters["request_bytes"] = double(f.requestFrame);
    state.counters["response_bytes"] = double(f.responseFrame);
}

// The same trip for a member that does no work on the host (Application.Name is a constant): what the
// transport alone costs.
void automationConstantGet(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.app->get(Member::named("Name")));
}

// The host's own work for one Asset get, called on the host's thread without a socket in between.
void hostAssetGetInProcess(benchmark::State& state)
{
    Fixture& f = fixture();
    DispatchPtr record;
    f.host->onHost([&] { record = f.host->localRecord(0); });
    for (auto _ : state) {
        double seconds = 0;
        f.host->onHost([&] {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(record->get(Member::named("Asset")));
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    f.host->onHost([&] { record.reset(); });
}

void bareRoundTrip(benchmark::State& state)
{
    Fixture& f = fixture();
    BareEcho echo(f.requestFrame, f.responseFrame);
    for (auto _ : state)
        echo.roundTrip();
}

void bareRoundTripLookingFirst(benchmark::State& state)
{
    Fixture& f = fixture();
    BareEcho echo(f.requestFrame, f.responseFrame);
    for (auto _ : state)
        echo.roundTripLookingFirst();
}

void relinkWalk(benchmark::State& state)
{
    Fixture& f = fixture();
    std::int64_t walked = 0;
    for (auto _ : state) {
        const int count = f.records->get(Member::named("Count")).toInt();
        for (int i = 0; i < count; ++i) {
            const DispatchPtr record = f.records->call(Member::named("Item"), { Variant(qint32(i)) }).toObject();
            benchmark::DoNotOptimize(record->get(Member::named("Asset")));
        }
        walked += count;
    }
    state.SetItemsProcessed(walked);
}

// Keeps what the summary lines need while the console shows the usual table.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // Over repetitions the median speaks for the run: a neighbour's burst moves the mean.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            const std::string name = run.run_name.function_name;
            if (!median && m_fromMedian.count(name))
                continue;
            if (median)
                m_fromMedian.insert(name);
            const double toMicros = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            m_microseconds[name] = run.GetAdjustedRealTime() * toMicros;
            auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                m_itemsPerSecond[name] = items->second.value;
        }
    }

    double micros(const std::string& prefix) const { return find(m_microseconds, prefix); }
    double itemsPerSecond(const std::string& prefix) const { return find(m_itemsPerSecond, prefix); }

private:
    static double find(const std::map<std::string, double>& m, const std::string& prefix)
    {
        for (const auto& [name, value] : m)
            if (name.rfind(prefix, 0) == 0)
                return value;
        return -1;
    }

    std::set<std::string> m_fromMedian;
    std::map<std::string, double> m_microseconds;
    std::map<std::string, double> m_itemsPerSecond;
};

// --- the pinned measure ----------------------------------------------------------------------------------

// Counts the user-space instructions one thread runs, where perf_event_open is allowed.
class InstructionCounter
{
public:
    explicit InstructionCounter(pid_t thread)
    {
        perf_event_attr attr {};
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(::syscall(SYS_perf_event_open, &attr, thread, -1, -1, 0));
        if (m_fd < 0)
            m_problem = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~InstructionCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool usable() const { return m_fd >= 0; }
    const QString& problem() const { return m_problem; }
    void start()
    {
        ::ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
        ::ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    qint64 stop()
    {
        ::ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        qint64 count = 0;
        if (::read(m_fd, &count, sizeof(count)) != sizeof(count))
            return -1;
        return count;
    }

private:
    int m_fd = -1;
    QString m_problem;
};

double threadCpuMicros()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e6 + double(usage.ru_utime.tv_usec)
        + double(usage.ru_stime.tv_usec);
}

// The median over bursts of the time one call of `trip` takes.
template <class Trip> double medianMicros(Trip&& trip, int bursts = 9, int callsPerBurst = 2000)
{
    for (int i = 0; i < callsPerBurst; ++i)
        trip(); // warm: caches, the host's statements, the branch predictors
    std::vector<double> perCall;
    for (int b = 0; b < bursts; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < callsPerBurst; ++i)
            trip();
        perCall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()
            / callsPerBurst);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
}

// Client, host and the floor's two threads on one CPU: no thread waits for another to be woken on a
// CPU of its own, so what is left is the work each side does.
void printPinnedMeasure()
{
    Fixture& f = fixture();
    cpu_set_t original;
    CPU_ZERO(&original);
    if (::sched_getaffinity(0, sizeof(original), &original) != 0)
        die(QStringLiteral("cannot read the CPUs this program may use"));
    // The CPU this thread is on, which taskset may have chosen.
    int cpu = ::sched_getcpu();
    if (cpu < 0 || !CPU_ISSET(cpu, &original))
        for (cpu = 0; cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &original); ++cpu) { }
    cpu_set_t hostOriginal;
    pid_t hostThread = 0;
    f.host->onHost([&] {
        ::sched_getaffinity(0, sizeof(hostOriginal), &hostOriginal);
        hostThread = pid_t(::syscall(SYS_gettid));
        pinThisThread(cpu);
    });
    pinThisThread(cpu);

    const double automation
        = medianMicros([&] { benchmark::DoNotOptimize(f.firstRecord->get(Member::named("Asset"))); });
    double bare = 0;
    {
        BareEcho echo(f.requestFrame, f.responseFrame, cpu);
        bare = medianMicros([&] { echo.roundTrip(); });
    }
    double bareLooking = 0;
    {
        BareEcho echo(f.requestFrame, f.responseFrame, cpu);
        bareLooking = medianMicros([&] { echo.roundTripLookingFirst(); });
    }
    std::printf(
        "round trip pinned: automation %.1f us, bare %.1f us, ratio %.2f\n", automation, bare, automation / bare);
    std::printf("round trip pinned, bare looking before blocking: bare %.1f us, ratio %.2f\n", bareLooking,
        automation / bareLooking);
    // The same trip to a member that reads nothing (Application.Name): the difference is what the Asset
    // get's read of the catalog costs, its read transaction included.
    const double constant = medianMicros([&] { benchmark::DoNotOptimize(f.app->get(Member::named("Name"))); });
    std::printf("round trip pinned, constant get: automation %.1f us, ratio %.2f\n", constant, constant / bare);

    InstructionCounter client(0);
    InstructionCounter host(hostThread);
    if (client.usable() && host.usable()) {
        constexpr int kCalls = 5000;
        client.start();
        host.start();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(f.firstRecord->get(Member::named("Asset")));
        const qint64 clientCount = client.stop();
        const qint64 hostCount = host.stop();
        std::printf("instructions per call: host %lld, client %lld (user space, pinned)\n",
            static_cast<long long>(hostCount / kCalls), static_cast<long long>(clientCount / kCalls));
    } else {
        std::printf("instructions per call: skipped (perf_event_open: %s)\n",
            qPrintable(client.usable() ? host.problem() : client.problem()));
    }
#if VELMORA_COUNT_ALLOCATIONS
    {
        constexpr int kCalls = 5000;
        long hostBefore = 0;
        long hostAfter = 0;
        f.host->onHost([&] { hostBefore = t_allocations; });
        const long clientBefore = t_allocations;
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(f.firstRecord->get(Member::named("Asset")));
        const long clientAfter = t_allocations;
        f.host->onHost([&] { hostAfter = t_allocations; });
        std::printf("allocations per call: host %.1f, client %.1f\n", double(hostAfter - hostBefore) / kCalls,
            double(clientAfter - clientBefore) / kCalls);
    }
#endif
    std::fflush(stdout);

    f.host->onHost([&] { setThisThreadCpus(hostOriginal); });
    setThisThreadCpus(original);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    benchmark::RegisterBenchmark("automation_property_get", automationPropertyGet)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("automation_constant_get", automationConstantGet)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    // A fixed count: the member's own time is far below the trip to the host's thread that each iteration
    // makes, and a time-based count would run for minutes.
    benchmark::RegisterBenchmark("host_asset_get_in_process", hostAssetGetInProcess)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20000)
        ->UseManualTime();
    benchmark::RegisterBenchmark("bare_round_trip", bareRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("bare_round_trip_looking_first", bareRoundTripLookingFirst)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("relink_walk", relinkWalk)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(1)
        ->UseRealTime();

    // The machine is shared: short bursts of each benchmark in random order, compared by their medians,
    // so that load from elsewhere falls on both sides of the ratio alike. Flags given on the command line
    // come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, { repetitions, interleave, aggregates, minTime });
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    printPinnedMeasure();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double automation = reporter.micros("automation_property_get");
    const double bare = reporter.micros("bare_round_trip");
    if (automation > 0 && bare > 0)
        std::printf("round trip: automation %.1f us, bare %.1f us, ratio %.2f\n", automation, bare, automation / bare);
    const double bareLooking = reporter.micros("bare_round_trip_looking_first");
    if (automation > 0 && bareLooking > 0)
        std::printf("round trip, bare looking before blocking: bare %.1f us, ratio %.2f\n", bareLooking,
            automation / bareLooking);
    {
        // What the wait costs the caller's CPU, unpinned: user and system time of the calling thread.
        Fixture& f = fixture();
        constexpr int kCalls = 20000;
        const auto cpuPerCall = [&](auto&& trip) {
            for (int i = 0; i < 1000; ++i)
                trip();
            const double before = threadCpuMicros();
            for (int i = 0; i < kCalls; ++i)
                trip();
            return (threadCpuMicros() - before) / kCalls;
        };
        const double client = cpuPerCall([&] { benchmark::DoNotOptimize(f.firstRecord->get(Member::named("Asset"))); });
        BareEcho echo(f.requestFrame, f.responseFrame);
        const double bareCpu = cpuPerCall([&] { echo.roundTrip(); });
        const double bareLookingCpu = cpuPerCall([&] { echo.roundTripLookingFirst(); });
        std::printf("caller cpu per call: automation %.1f us, bare %.1f us, bare looking before blocking %.1f us\n",
            client, bareCpu, bareLookingCpu);
    }
    const double walk = reporter.itemsPerSecond("relink_walk");
    if (walk > 0)
        std::printf("relink walk: %.0f records/s\n", walk);
    std::fflush(stdout);

    // The connection goes before the host it talks to.
    fixture().firstRecord.reset();
    fixture().records.reset();
    fixture().app.reset();
    fixture().host.reset();
    benchmark::Shutdown();
    return 0;
}
