#include "core/log.hpp"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velunor::log {
namespace {

class NoopLogger final : public Logger {
public:
    bool enabled(Level, std::string_view) const override { return false; }
    void log(const Record&) const override {}
    void flush() const override {}
};

constexpr std::uint8_t kUnset = 0;
constexpr std::uint8_t kInstalling = 1;
constexpr std::uint8_t kInstalled = 2;

NoopLogger g_noop;
std::atomic<std::uint8_t> g_state{kUnset};
Logger* g_logger = nullptr;  // written once, before g_state becomes kInstalled
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(MaxLevel::Off)};

// The one table of level names: upper case for display, lower case for parsing.
struct LevelName {
    MaxLevel level;
    std::string_view lower;
    const char* upper;
};
constexpr LevelName kLevelNames[] = {
    {MaxLevel::Off, "off", "OFF"},    {MaxLevel::Error, "error", "ERROR"}, {MaxLevel::Warn, "warn", "WARN"},
    {MaxLevel::Info, "info", "INFO"}, {MaxLevel::Debug, "debug", "DEBUG"}, {MaxLevel::Trace, "trace", "TRACE"},
};

// A record kept by an open DeferredRecords scope: its texts are copied, since the caller's views
// end with the emitting call.
struct KeptRecord {
    Level level;
    std::string target;
    std::string message;
    std::optional<std::string> file;
    std::uint32_t line;
};

thread_local int t_deferral_depth = 0;
thread_local std::vector<KeptRecord> t_kept_records;

void forward(Level level, std::string_view target, std::string_view message, std::optional<std::string_view> file,
             std::uint32_t line) noexcept {
    Record record{level, target, message, target, file, std::optional<std::uint32_t>(line)};
    process_logger().log(record);
}

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

InstallResult install_process_logger(Logger* logger) noexcept {
    std::uint8_t expected = kUnset;
    if (g_state.compare_exchange_strong(expected, kInstalling, std::memory_order_acquire)) {
        g_logger = logger;
        g_state.store(kInstalled, std::memory_order_release);
        return InstallResult::Installed;
    }
    while (g_state.load(std::memory_order_acquire) == kInstalling) cpu_relax();
    return InstallResult::AlreadyInstalled;
}

const Logger& process_logger() noexcept {
    if (g_state.load(std::memory_order_acquire) == kInstalled) return *g_logger;
    return g_noop;
}

MaxLevel max_level() noexcept {
    return static_cast<MaxLevel>(g_max_level.load(std::memory_order_relaxed));
}

void set_max_level(MaxLevel level) noexcept {
    g_max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

const char* max_level_name(MaxLevel level) noexcept {
    for (const LevelName& name : kLevelNames) {
        if (name.level == level) return name.upper;
    }
    return "OFF";
}

std::optional<MaxLevel> parse_max_level(std::string_view lowered_name) noexcept {
    for (const LevelName& name : kLevelNames) {
        if (name.lower == lowered_name) return name.level;
    }
    return std::nullopt;
}

bool enabled(Level level, std::string_view target) noexcept {
    return passes(level, max_level()) && process_logger().enabled(level, target);
}

DeferredRecords::DeferredRecords() noexcept { ++t_deferral_depth; }

DeferredRecords::~DeferredRecords() {
    if (--t_deferral_depth > 0) return;
    // Taken out first: a record emitted while these are forwarded goes straight out.
    std::vector<KeptRecord> kept;
    kept.swap(t_kept_records);
    for (const KeptRecord& record : kept) {
        forward(record.level, record.target, record.message,
                record.file ? std::optional<std::string_view>(*record.file) : std::nullopt, record.line);
    }
}

void emit(Level level, std::string_view target, std::string_view message, const char* file,
          std::uint32_t line) noexcept {
    if (!passes(level, max_level())) return;
    if (t_deferral_depth > 0) {
        try {
            t_kept_records.push_back(KeptRecord{level, std::string(target), std::string(message),
                                                file ? std::optional<std::string>(file) : std::nullopt, line});
        } catch (const std::exception&) {
            // Out of memory: the record is dropped, as a logger that cannot format it would.
        }
        return;
    }
    forward(level, target, message, file ? std::optional<std::string_view>(file) : std::nullopt, line);
}

struct HeldRecords::Kept {
    std::vector<KeptRecord> records;
};

HeldRecords::HeldRecords() noexcept = default;
HeldRecords::HeldRecords(HeldRecords&& other) noexcept = default;

HeldRecords& HeldRecords::operator=(HeldRecords&& other) noexcept {
    if (this != &other) {
        emit();
        kept_ = std::move(other.kept_);
    }
    return *this;
}

HeldRecords::~HeldRecords() { emit(); }

void HeldRecords::emit() noexcept {
    if (!kept_) return;
    // Taken out first: a record emitted while these are emitted is not held here.
    const std::unique_ptr<Kept> kept = std::move(kept_);
    for (const KeptRecord& record : kept->records) {
        log::emit(record.level, record.target, record.message, record.file ? record.file->c_str() : nullptr,
                  record.line);
    }
}

RecordCapture::RecordCapture() noexcept : saved_depth_(t_deferral_depth) {
    // Records emitted from here on are kept (depth above zero) in a list of their own.
    if (!t_kept_records.empty()) {
        try {
            saved_.kept_ = std::make_unique<HeldRecords::Kept>();
            saved_.kept_->records.swap(t_kept_records);
        } catch (const std::exception&) {
            // Out of memory: the earlier records stay in the list and leave with this capture's.
        }
    }
    t_deferral_depth = 1;
}

RecordCapture::~RecordCapture() {
    HeldRecords left = take();
    t_deferral_depth = saved_depth_;
    if (saved_.kept_) t_kept_records.swap(saved_.kept_->records);
    saved_.kept_.reset();
    // Left after the thread's earlier records are back: emitted as its own, kept by an open
    // DeferredRecords scope, else forwarded.
    left.emit();
}

HeldRecords RecordCapture::take() noexcept {
    HeldRecords out;
    if (t_kept_records.empty()) return out;
    try {
        out.kept_ = std::make_unique<HeldRecords::Kept>();
        out.kept_->records.swap(t_kept_records);
    } catch (const std::exception&) {
        // Out of memory: the records stay held and leave when the capture closes.
    }
    return out;
}

}  // namespace velunor::log
