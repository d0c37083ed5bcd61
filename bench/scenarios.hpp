#pragma once
// The benchmark scenarios. Each drives the running core over its sockets from
// the benchmark's own threads (the programs and the browser extensions of
// a real desktop) and adds its figures, or its failure, to the report.

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <vector>

#include "instance.hpp"
#include "platform/http_server.hpp"
#include "pool.hpp"
#include "report.hpp"

namespace bench {

struct Env {
  bool quick = false;
  Pool* pool = nullptr;          // the load client's threads
  Pool* instancePool = nullptr;  // the simulated instances' threads
  boost::asio::ip::tcp::endpoint rest;
  boost::asio::ip::tcp::endpoint wrenfoldHub;
  boost::asio::ip::tcp::endpoint cobaltfinHub;
  Report* report = nullptr;
  // The instance the round trips and the task go through, kept across scenarios.
  std::shared_ptr<Instance> owner;
};

void RunRoundTrip(Env& env);       // one instance at 1, 16 and 64 in flight, against the plain server
void RunSpread(Env& env);          // eight instances picked by instanceId
void RunWaitingRequests(Env& env); // requests that wait for an instance that never answers
void RunSessions(Env& env);        // many pinging instances
void RunTaskData(Env& env);        // the task input and result paths, against a plain upload/download

// Starts `count` instances, at most `parallel` handshakes at a time; stops at
// the first failure and returns its text in `failure`.
std::vector<std::shared_ptr<Instance>> StartInstances(Env& env, const boost::asio::ip::tcp::endpoint& hub,
                                                      const std::vector<InstanceOptions>& options,
                                                      int parallel, std::string& failure);

// The server the baselines run on: the core's own HTTP stack on the core's
// runtime, answering by itself, without the hub. Null when it cannot listen.
std::shared_ptr<platform::HttpServer> StartPlainServer(platform::HttpHandler handler);
boost::asio::ip::tcp::endpoint EndpointOf(const platform::HttpServer& server);

}  // namespace bench
