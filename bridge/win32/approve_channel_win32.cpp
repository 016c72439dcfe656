// The approval channel over a named pipe of the current user.
#include <windows.h>

#include <system_error>
#include <thread>
#include <vector>

#include "approve_channel.h"
#include "owner_only_descriptor.h"

namespace mireq::bridge {
namespace {

// A peer that connects and then says nothing must not hold the only pipe instance for long.
constexpr DWORD kPeerMs = 5000;
constexpr std::size_t kMaxLine = 1024;

std::wstring UserName() {
  wchar_t name[257];
  DWORD length = 257;
  if (!GetUserNameW(name, &length) || length == 0) return L"unknown";
  return std::wstring(name, length - 1);
}

std::string ErrorText(DWORD error) {
  return "error: " + std::system_category().message(static_cast<int>(error));
}

}  // namespace

struct ApproveChannel::Impl {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;  // set when the channel closes
  HANDLE done = nullptr;  // the current overlapped operation finished
  std::thread thread;

  ~Impl() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (stop != nullptr) CloseHandle(stop);
    if (done != nullptr) CloseHandle(done);
  }

  // Waits for an overlapped operation on the pipe; false when it failed, took too long or the
  // channel is closing (the operation is cancelled then).
  OVERLAPPED Operation() {
    ResetEvent(done);
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    return overlapped;
  }

  bool Finish(BOOL started, OVERLAPPED& overlapped, DWORD& bytes, DWORD wait_ms) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE events[] = {stop, done};
    if (WaitForMultipleObjects(2, events, FALSE, wait_ms) != WAIT_OBJECT_0 + 1) {
      CancelIoEx(pipe, &overlapped);
      GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != 0;
  }

  bool AwaitPeer() {
    OVERLAPPED overlapped = Operation();
    DWORD bytes = 0;
    if (ConnectNamedPipe(pipe, &overlapped)) return true;
    if (GetLastError() == ERROR_PIPE_CONNECTED) return true;
    return Finish(FALSE, overlapped, bytes, INFINITE);
  }

  // One line in, the answer out; the peer reads until the pipe breaks.
  void Serve(Pairing& pairing) {
    std::string line;
    char chunk[256];
    while (line.find('\n') == std::string::npos && line.size() < kMaxLine) {
      OVERLAPPED overlapped = Operation();
      DWORD got = 0;
      if (!Finish(ReadFile(pipe, chunk, sizeof chunk, nullptr, &overlapped), overlapped, got,
                  kPeerMs) ||
          got == 0) {
        return;
      }
      line.append(chunk, got);
    }
    const std::size_t end = line.find('\n');
    if (end == std::string::npos) return;
    const std::string reply = AnswerCommand(pairing, line.substr(0, end)) + "\n";
    OVERLAPPED overlapped = Operation();
    DWORD written = 0;
    if (Finish(
            WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, &overlapped),
            overlapped, written, kPeerMs)) {
      // Disconnecting drops what the peer has not read yet.
      FlushFileBuffers(pipe);
    }
  }

  void Run(Pairing& pairing) {
    while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
      if (AwaitPeer()) Serve(pairing);
      DisconnectNamedPipe(pipe);
    }
  }
};

ApproveChannel::ApproveChannel(const std::filesystem::path& path, Pairing& pairing)
    : impl_(std::make_unique<Impl>()) {
  SecurityDescriptor descriptor = OwnerOnlyDescriptor(OwnerOnlyObject::kPipe);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // One instance, created first: if any program holds the name already, the bridge does not
  // start rather than share it.
  impl_->pipe = CreateNamedPipeW(
      path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
      0, &attributes);
  if (impl_->pipe == INVALID_HANDLE_VALUE) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            path.string() + " (is another bridge running on this port?)");
  }
  impl_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  impl_->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (impl_->stop == nullptr || impl_->done == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateEvent");
  }
  impl_->thread = std::thread([this, &pairing] { impl_->Run(pairing); });
}

ApproveChannel::~ApproveChannel() {
  SetEvent(impl_->stop);
  impl_->thread.join();
}

std::string SendCommand(const std::filesystem::path& path, const std::string& line) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    // Identification only: a program posing as the bridge cannot act as this user.
    pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    // The bridge serves one command at a time.
    if (error != ERROR_PIPE_BUSY || attempt == 10) return ErrorText(error);
    WaitNamedPipeW(path.c_str(), 1000);
  }
  std::string answer;
  const std::string request = line + "\n";
  DWORD written = 0;
  if (!WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &written, nullptr)) {
    const DWORD error = GetLastError();
    CloseHandle(pipe);
    return ErrorText(error);
  }
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) answer.append(chunk, got);
  const DWORD error = GetLastError();
  CloseHandle(pipe);
  if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED && error != ERROR_SUCCESS) {
    return ErrorText(error);
  }
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

std::filesystem::path ApproveChannelPath(const std::filesystem::path& /*state_folder*/, int port) {
  // Pipe names are machine-wide: the user's name keeps two users' bridges apart, the port two
  // bridges of one user.
  return std::filesystem::path(L"\\\\.\\pipe\\mireq-bridge-" + UserName() + L"-" +
                               std::to_wstring(port));
}

}  // namespace mireq::bridge
