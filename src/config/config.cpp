#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/log.hpp"
#include "core/make_once.hpp"
#include "core/text_parse.hpp"
#include "core/utf8_text.hpp"
#include "data/data_directory.hpp"

namespace velunor::config {
namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads a whole file as UTF-8 text; the failure is the system's error text (a directory fails
// at the first read with "Is a directory") or the invalid-UTF-8 text.
Result<std::string, std::string> read_text_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{std::error_code(errno, std::system_category()).message()};
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return Err{std::error_code(error, std::system_category()).message()};
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!core::is_valid_utf8(text)) return Err{std::string(kInvalidUtf8)};
    return text;
}

}  // namespace

std::filesystem::path config_file_path() {
    if (const char* value = std::getenv("VELUNOR_CONFIGS")) return std::filesystem::path(value);
    return data::resolve_data_dir() / "configs.toml";
}

Result<std::optional<Config>, ConfigFileError> read_config_file(const std::filesystem::path& path) {
    // Nothing to say when there is no file, or when even its metadata is out of reach.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::optional<Config>();
    Result<std::string, std::string> text = read_text_file(path);
    if (!text) return Err{ReadFailed{path.string(), std::move(text).error()}};
    std::string_view document = *text;
    if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
    Result<Config, ConfigReadError> config = parse_config_text(document);
    if (!config) return Err{ParseFailed{path.string(), std::move(config).error()}};
    return std::optional<Config>(std::move(config).value());
}

std::optional<Config> load_config_file() {
    Result<std::optional<Config>, ConfigFileError> read = read_config_file(config_file_path());
    if (read) return std::move(read).value();
    VELUNOR_LOG(log::Level::Warn, kLogTarget, "{}", read.error().display());
    return std::nullopt;
}

const Config* get_config() {
    // Read by the first caller; the others wait for it, and every later call reads the kept result.
    const std::optional<Config>& config = core::make_once_outside_host_lock([] { return load_config_file(); });
    return config ? &*config : nullptr;
}

estimation::AssociationConfig association_config() {
    const Config* config = get_config();
    if (config != nullptr && config->association) return *config->association;
    return {};
}

std::optional<std::uint64_t> read_u64_file(const std::filesystem::path& path) {
    Result<std::string, std::string> text = read_text_file(path);
    if (!text) return std::nullopt;
    return core::parse_u64(core::trim_whitespace(*text));
}

}  // namespace velunor::config
