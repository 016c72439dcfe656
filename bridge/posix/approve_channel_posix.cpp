// The approval channel over a Unix socket.
#include "approve_channel.h"

#include <sys/socket.h>
#include <unistd.h>

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <thread>

namespace mireq::bridge {
namespace {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

bool SameUser(local::socket& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return false;
  }
  return credentials.uid == getuid();
}

}  // namespace

struct ApproveChannel::Impl {
  asio::io_context io;
  local::acceptor acceptor{io};
  std::filesystem::path path;
  std::thread thread;

  void Accept(Pairing& pairing) {
    acceptor.async_accept([this, &pairing](boost::system::error_code ec, local::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec && SameUser(socket)) {
        // One short line each way; the peer is our own user's tool.
        asio::streambuf buffer(1024);
        boost::system::error_code read_error;
        asio::read_until(socket, buffer, '\n', read_error);
        if (!read_error) {
          std::istream in(&buffer);
          std::string line;
          std::getline(in, line);
          const std::string reply = AnswerCommand(pairing, line) + "\n";
          asio::write(socket, asio::buffer(reply), read_error);
        }
      }
      Accept(pairing);
    });
  }
};

ApproveChannel::ApproveChannel(const std::filesystem::path& path, Pairing& pairing)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  local::endpoint endpoint(path.string());
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->Accept(pairing);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

ApproveChannel::~ApproveChannel() {
  asio::post(impl_->io, [this] {
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
  });
  impl_->thread.join();
  std::error_code ignored;
  std::filesystem::remove(impl_->path, ignored);
}

std::string SendCommand(const std::filesystem::path& path, const std::string& line) {
  try {
    asio::io_context io;
    local::socket socket(io);
    socket.connect(local::endpoint(path.string()));
    asio::write(socket, asio::buffer(line + "\n"));
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    if (ec && ec != asio::error::eof) return "error: " + ec.message();
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

std::filesystem::path ApproveChannelPath(const std::filesystem::path& state_folder, int port) {
  return state_folder / ("approve-" + std::to_string(port) + ".sock");
}

}  // namespace mireq::bridge
