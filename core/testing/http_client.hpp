/*
 * Request connects lazily the first time it is called, then sends one request and reads one whole
 * answer on the same connection. A failed connect, write or read is reported in HttpAnswer::error.
 * A failed write or read also clears connected_, so the next call resolves and connects again.
 */
#pragma once
// A plain blocking HTTP/1.1 client for tests: one keep-alive connection,
// whole answers.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <string>

namespace testing_support {

// When ok is false no answer was read, so status stays 0 and error says why.
struct HttpAnswer {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names as sent
  std::string body;
  bool ok = false;      // an answer was read
  std::string error;    // why not

  // Lookup is by the exact name as sent. A missing header gives "", so HasHeader is needed to tell
  // it apart from an empty value.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

class HttpClient {
 public:
  // stream_ is declared after io_ because it is built on it.
  HttpClient(std::string host, unsigned short port) : host_(std::move(host)), port_(port), stream_(io_) {}

  HttpAnswer Request(const std::string& method, const std::string& target, const std::string& body = {},
                     const std::map<std::string, std::string>& headers = {}) {
    namespace http = boost::beast::http;
    HttpAnswer answer;
    boost::beast::error_code ec;
    // Resolving and connecting happen only on the first call or after a failure.
    if (!connected_) {
      boost::asio::ip::tcp::resolver resolver(io_);
      auto endpoints = resolver.resolve(host_, std::to_string(port_), ec);
      if (!ec) stream_.connect(endpoints, ec);
      if (ec) {
        answer.error = ec.message();
        return answer;
      }
      connected_ = true;
    }
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    if (request.method() == http::verb::unknown) request.method_string(method);
    request.set(http::field::host, host_);
    for (const auto& [name, value] : headers) request.set(name, value);
    // For POST and PUT, Content-Length is sent even when the body is empty.
    if (!body.empty() || method == "POST" || method == "PUT") {
      request.body() = body;
      request.prepare_payload();
    }
    http::write(stream_, request, ec);
    if (ec) {
      answer.error = ec.message();
      connected_ = false;
      return answer;
    }
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    // A HEAD answer carries Content-Length but no body. skip stops the parser from waiting for
    // body bytes that never come.
    if (method == "HEAD") parser.skip(true);
    http::read(stream_, buffer, parser, ec);
    if (ec) {
      answer.error = ec.message();
      connected_ = false;
      return answer;
    }
    auto response = parser.release();
    answer.ok = true;
    answer.status = response.result_int();
    // For a repeated header name, the last value is the one kept.
    for (const auto& field : response) answer.headers[std::string(field.name_string())] = std::string(field.value());
    answer.body = std::move(response.body());
    return answer;
  }

 private:
  std::string host_;
  unsigned short port_;
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  bool connected_ = false;
};

}  // namespace testing_support
