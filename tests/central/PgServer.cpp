/*
 * Drives a private PostgreSQL cluster through initdb and pg_ctl, each run as a child process that
 * the caller waits for. The constructor makes the temporary directory and picks the port, Create()
 * fills data/ beneath it and starts the server, and the destructor stops a running server before
 * deleting the directory. Commands go through run(), which appends their output to commands.log
 * and, on failure, copies that log into m_error.
 */
#include "PgServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A TCP port nobody listens on now; the server listens only on its unix
// socket, whose name carries the port number.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // The port in addr is still 0, so bind lets the kernel choose a free one and getsockname reads
    // the choice back.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port ? port : 54321;
}

// Null means that no change of user takes place: the test is not root, or there is no such
// account.
const passwd* serverUser() {
    return ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
}

} // namespace

bool PgServer::Available() {
    return ::access((std::string(kBinDir) + "/initdb").c_str(), X_OK) == 0 &&
           ::access((std::string(kBinDir) + "/pg_ctl").c_str(), X_OK) == 0;
}

PgServer::PgServer() {
    // mkdtemp replaces the XXXXXX in place, so it needs this writable buffer.
    std::string tmpl = (fs::temp_directory_path() / "vintra-pg-XXXXXX").string();
    m_dir = ::mkdtemp(tmpl.data());
    if (const passwd* user = serverUser()) {
        // A directory the server cannot use shows when it does not start.
        [[maybe_unused]] const int owned = ::chown(m_dir.c_str(), user->pw_uid, user->pw_gid);
    }
    m_port = freePort();
}

PgServer::~PgServer() {
    // An immediate stop skips the orderly shutdown, which is pointless for data deleted next.
    if (m_running)
        Stop("immediate");
    std::error_code ec;
    // The error_code overload reports failure without throwing out of the destructor.
    fs::remove_all(m_dir, ec);
}

// True only when the program exits with status 0; a failed fork, a signal, 126 (user switch) and
// 127 (exec) all give false. argv[0] must be a full path, since execv does not search PATH.
bool PgServer::run(const std::vector<std::string>& argv) {
    const std::string log = m_dir + "/commands.log";
    // Everything the child needs is made before fork: only system calls after it.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const passwd* user = serverUser();
    const uid_t uid = user ? user->pw_uid : 0;
    const gid_t gid = user ? user->pw_gid : 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (user && (::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // The server must not keep pipes of the test's other children open.
        ::close_range(3, ~0U, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        // The log is read whole, so a failing start also reports what initdb printed before it.
        std::ifstream in(log);
        m_error = argv[0] + " failed: " +
                  std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return false;
    }
    return true;
}

bool PgServer::Create() {
    const std::string bin = kBinDir;
    return run({bin + "/initdb", "-D", m_dir + "/data", "-U", "postgres", "--auth=trust",
                "--no-sync", "--no-instructions", "-E", "UTF8", "--locale=C"}) &&
           Start();
}

bool PgServer::Start() {
    // The -k directory and the port must match ConnInfo(), or clients look for another socket.
    const std::string options = "-k " + m_dir + " -p " + std::to_string(m_port) +
                                " -c listen_addresses='' -c fsync=off -c max_connections=20";
    m_running = run({std::string(kBinDir) + "/pg_ctl", "-D", m_dir + "/data", "-l",
                     m_dir + "/server.log", "-w", "-t", "60", "-o", options, "start"});
    return m_running;
}

bool PgServer::Stop(const std::string& mode) {
    const bool ok = run({std::string(kBinDir) + "/pg_ctl", "-D", m_dir + "/data", "-m", mode, "-w",
                         "-t", "60", "stop"});
    // After a failed stop m_running stays set, so the destructor tries again.
    if (ok)
        m_running = false;
    return ok;
}

std::string PgServer::ConnInfo() const {
    return "host=" + m_dir + " port=" + std::to_string(m_port) + " user=postgres dbname=postgres";
}
