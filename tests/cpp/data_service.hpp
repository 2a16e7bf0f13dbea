// Test support for the download tests: environment overrides undone at scope exit, child
// processes, and the small HTTP data service of tests/data_server.py run as a child process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scratch_dir.hpp"

extern char** environ;

namespace velunor::testing {

// Sets and unsets environment variables; the destructor puts back what was there before.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

    void set(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process with the current environment; its standard output and error go to files.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& out,
                 const std::filesystem::path& err)
        : out_(out), err_(err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int failed = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    void kill() { ::kill(pid_, SIGKILL); }
    // The wait status.
    int wait() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    [[nodiscard]] std::string out() const { return read_file_text(out_); }
    [[nodiscard]] std::string err() const { return read_file_text(err_); }

private:
    pid_t pid_ = -1;
    std::filesystem::path out_, err_;
};

// One request as the service logged it.
struct ServedRequest {
    std::string name, if_none_match, if_modified_since, user_agent;
};

// A self-signed certificate for 127.0.0.1 (an hour long) and its key, as PEM files: a TLS service
// that no certificate authority vouches for.
inline void write_self_signed_certificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, pkey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, pkey, EVP_sha256());
    FILE* out = std::fopen(certificate.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(pkey);
}

// The interpreter that runs tests/data_server.py: the one the build was configured with, which the
// build writes beside the test binary (the working directory) rather than into the compile line.
inline std::string test_python() {
    std::ifstream in("velunor_test_python.txt");
    std::string python;
    std::getline(in, python);
    if (python.empty()) throw std::runtime_error("velunor_test_python.txt names no interpreter");
    return python;
}

// tests/data_server.py serving the files of its own scratch directory, over TLS with a
// self-signed certificate when `tls` is set.
class DataService {
public:
    explicit DataService(bool tls = false) : scheme_(tls ? "https" : "http") {
        const std::string python = test_python();
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string script = std::string(VELUNOR_SOURCE_DIR) + "tests/data_server.py";
        std::vector<std::string> argv{python, script, root_.path().string()};
        if (tls) {
            const std::filesystem::path certificate = root_.path() / ".certificate.pem";
            const std::filesystem::path key = root_.path() / ".key.pem";
            write_self_signed_certificate(certificate, key);
            argv.push_back(certificate.string());
            argv.push_back(key.string());
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int failed = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed != 0) throw std::runtime_error("cannot start the data service");
        std::string line;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        if (!line.starts_with("PORT ")) throw std::runtime_error("the data service did not start: " + line);
        port_ = line.substr(5);
        std::filesystem::create_directories(root_.path() / ".behaviour");
    }
    DataService(const DataService&) = delete;
    DataService& operator=(const DataService&) = delete;
    ~DataService() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    [[nodiscard]] std::string origin() const { return scheme_ + "://127.0.0.1:" + port_; }
    [[nodiscard]] std::string base() const { return origin() + "/v1"; }

    void put(const std::string& name, const std::string& content) const { root_.write(name, content); }
    // The behaviour of one file as a JSON object (see tests/data_server.py); "{}" serves it plainly.
    void behave(const std::string& name, const std::string& json) const {
        root_.write(".behaviour/" + name + ".json", json);
    }

    [[nodiscard]] std::vector<ServedRequest> requests(const std::string& name) const {
        std::vector<ServedRequest> found;
        std::istringstream lines(read_file_text(root_.path() / ".requests.log"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
            fields.resize(4);
            if (fields[0] == name) found.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
        return found;
    }

private:
    std::string scheme_;
    ScratchDir root_;
    pid_t pid_ = -1;
    std::string port_;
};

// Polls `done` every 20 ms for up to `limit`; returns its last answer.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace velunor::testing
