// Connections that say nothing, against the whole service with its
// descriptors running short, over real sockets: a python3 program holds the
// crowd of idle connections (raw TCP to both ports, python3-websockets
// connections that never say hello, a head sent one byte at a time) and asks
// curl for the instance list meanwhile; our own extension client and a
// python3-websockets one say hello and must stay.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "restapi/testing/command.hpp"
#include "restapi/testing/service_fixture.hpp"
#include "testing/descriptor_limit.hpp"
#include "testing/log_watch.hpp"
#include "testing/sanitized.hpp"

namespace restapi {
namespace {

using namespace std::chrono_literals;
using testing::RunCommand;
using testing::ServiceFixture;
using testing::ShellQuote;
using testing_support::LoweredDescriptorLimit;
using testing_support::LogWindow;
using testing_support::OpenDescriptors;

constexpr auto kLimit = 200ms;
constexpr int kIdleRestConnections = 1500;
constexpr int kIdleHubConnections = 50;
constexpr int kSilentWebSockets = 20;
// Descriptors the service may open beyond those it holds at the start.
constexpr rlim_t kDescriptorsToSpare = 128;

// Usage: crowd.py rest-port hub-port idle-rest idle-hub silent-ws limit-seconds
// Prints one line per kind of connection and the answers it got.
constexpr const char* kCrowdScript = R"PY(
import asyncio, json, resource, sys, time
import websockets

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
rest, hub, idle_rest, idle_hub, silent_ws = map(int, sys.argv[1:6])
limit = float(sys.argv[6])

async def until_closed(reader):
    try:
        while await reader.read(65536):
            pass
    except OSError:
        pass

async def idle(port):
    start = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    await until_closed(reader)
    writer.close()
    return time.monotonic() - start

# A head sent a byte every 20 ms until the connection is closed. Measured,
# not assumed: its lifetime, and the longest time the connection went without
# a byte from it (the gap to the close included). A close while it was still
# sending is one that came with every gap shorter than the limit.
async def slow_head_once(port):
    start = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"GET /api/v1/x/instances HTTP/1.1\r\nHost: a\r\nX-Slow: ")
    closed = asyncio.ensure_future(until_closed(reader))
    last = time.monotonic()
    longest_gap = 0.0
    sent = 0
    while not closed.done():
        try:
            writer.write(b"x")
            await writer.drain()
        except OSError:
            break
        now = time.monotonic()
        longest_gap = max(longest_gap, now - last)
        last = now
        sent += 1
        await asyncio.sleep(0.02)
    await closed
    end = time.monotonic()
    longest_gap = max(longest_gap, end - last)
    writer.close()
    return end - start, longest_gap, sent

# A loop starved for the limit (a loaded machine) proves nothing either way:
# such a try is made again, a few times at most.
async def slow_head(port):
    for _ in range(5):
        lifetime, longest_gap, sent = await slow_head_once(port)
        if longest_gap < limit:
            break
    return lifetime, longest_gap, sent

async def silent_websocket(port):
    start = time.monotonic()
    try:
        async with websockets.connect(f"ws://127.0.0.1:{port}/", ping_interval=None, open_timeout=60) as ws:
            await ws.recv()
    except (websockets.exceptions.WebSocketException, OSError):
        pass
    return time.monotonic() - start

def summary(name, lifetimes):
    closed = [t for t in lifetimes if isinstance(t, float)]
    shortest = min(closed) if closed else 0.0
    print(f"{name} closed={len(closed)}/{len(lifetimes)} after_limit={int(bool(closed) and shortest >= limit)}"
          f" (shortest {shortest:.3f} s, longest {max(closed, default=0.0):.3f} s)")

async def main():
    async with websockets.connect(f"ws://127.0.0.1:{hub}/", ping_interval=None) as helloed:
        await helloed.send(json.dumps({"id": "h1", "type": "client.hello",
                                       "payload": {"clientName": "wrenfold", "instanceId": "python-helloed"}}))
        json.loads(await asyncio.wait_for(helloed.recv(), 10))

        crowd = [asyncio.ensure_future(idle(rest)) for _ in range(idle_rest)]
        crowd += [asyncio.ensure_future(idle(hub)) for _ in range(idle_hub)]
        crowd += [asyncio.ensure_future(silent_websocket(hub)) for _ in range(silent_ws)]
        slow = asyncio.ensure_future(slow_head(rest))
        await asyncio.sleep(0.1)
        curl = await asyncio.create_subprocess_exec(
            "/usr/bin/curl", "-s", "--max-time", "60", "-w", "\n%{http_code}",
            f"http://127.0.0.1:{rest}/api/v1/x/instances", stdout=asyncio.subprocess.PIPE)
        answer = (await curl.communicate())[0].decode()
        lifetimes = await asyncio.gather(*crowd, return_exceptions=True)
        slow_lifetime, slow_gap, slow_bytes = await slow

        body, _, status = answer.rpartition("\n")
        print(f"curl status={status} both_sessions={int('python-helloed' in body and 'sim-helloed' in body)}")
        summary("rest_idle", lifetimes[:idle_rest])
        summary("hub_idle", lifetimes[idle_rest:idle_rest + idle_hub])
        summary("hub_silent_websocket", lifetimes[idle_rest + idle_hub:])
        print(f"slow_head closed_while_sending={int(slow_lifetime >= limit and slow_gap < limit)}"
              f" ({slow_bytes} bytes in {slow_lifetime:.3f} s, longest gap {slow_gap:.3f} s)")

        await helloed.send(json.dumps({"id": "p1", "type": "ping", "payload": {}}))
        pong = json.loads(await asyncio.wait_for(helloed.recv(), 10))
        print(f"python_helloed {pong['type']}")

asyncio.run(asyncio.wait_for(main(), 120))
)PY";

class IdleConnectionsTest : public ServiceFixture {
 protected:
  IdleConnectionsTest() {
    hubOptions_.helloLimit = kLimit;
    httpOptions_.headLimit = kLimit;
  }
};

std::string ClosedLine(const std::string& kind, int count) {
  return kind + " closed=" + std::to_string(count) + "/" + std::to_string(count) + " after_limit=1 ";
}

// With the service's descriptors too few for the crowd (except under a
// sanitizer, see testing/sanitized.hpp), the listeners stop at the
// connection limit (or wait for descriptors) instead of failing, the idle
// connections are closed once
// the limit has passed since their accept, freeing descriptors for the next
// ones, and the REST API answers curl; the sessions that said hello stay.
// None of these closes writes a core log line.
TEST_F(IdleConnectionsTest, IdleConnectionsAreClosedAndTheServiceAnswersWithDescriptorsShort) {
  if (!std::filesystem::exists("/usr/bin/python3") || !std::filesystem::exists("/usr/bin/curl") ||
      !std::filesystem::exists("/proc/self/fd")) {
    GTEST_SKIP() << "needs /usr/bin/python3 (with python3-websockets), /usr/bin/curl and /proc";
  }
  auto sim = ConnectInstance({.instanceID = "sim-helloed"});
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("idle_crowd_" + std::to_string(::getpid()) + ".py");
  std::ofstream(script) << kCrowdScript;
  LogWindow log;

  testing::CommandResult crowd;
  {
    // Under a sanitizer the crowd comes with descriptors enough for all.
    std::optional<LoweredDescriptorLimit> lowered;
    if (!testing_support::kSanitized) {
      lowered.emplace(OpenDescriptors() + kDescriptorsToSpare);
      if (!lowered->ok()) GTEST_SKIP() << "cannot lower the descriptor limit here";
    }
    crowd = RunCommand("/usr/bin/python3 " + ShellQuote(script.string()) + " " + std::to_string(RestPort()) + " " +
                       std::to_string(HubEndpoint().port()) + " " + std::to_string(kIdleRestConnections) + " " +
                       std::to_string(kIdleHubConnections) + " " + std::to_string(kSilentWebSockets) + " " +
                       std::to_string(std::chrono::duration<double>(kLimit).count()) + " 2>&1");
  }
  std::filesystem::remove(script);

  const std::string& out = crowd.output;
  EXPECT_EQ(crowd.exitCode, 0) << out;
  const std::string expected[] = {
      "curl status=200 both_sessions=1\n",
      ClosedLine("rest_idle", kIdleRestConnections),
      ClosedLine("hub_idle", kIdleHubConnections),
      ClosedLine("hub_silent_websocket", kSilentWebSockets),
      "slow_head closed_while_sending=1 ",
      "python_helloed pong\n",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
  }

  ASSERT_TRUE(sim->WaitForID(sim->SendPing())) << "the session that said hello was closed";
  EXPECT_EQ(Client().Request("GET", "/api/v1/x/instances").status, 200u);
  // The only read error logged is the python3 session's, which ended with its
  // program; a connection closed for its silence logs nothing.
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return !log.Starting("[WS] removed: wrenfold/python-helloed ").empty(); }));
  const std::vector<std::string> readErrors = log.Starting("[WS] read error: ");
  EXPECT_EQ(readErrors.size(), 1u) << ::testing::PrintToString(readErrors);
  EXPECT_EQ(log.Starting("[WS] closeSessionByConn skipped: "), std::vector<std::string>{});
  // With its descriptors short the REST listener logs that it reached the
  // connection limit (or, should the rest of the process have taken the
  // reserve, its failed accepts), once each for the whole crowd.
  const std::vector<std::string> rest = log.Starting("[REST] ");
  EXPECT_LE(rest.size(), 2u) << ::testing::PrintToString(rest);
  const std::string address = "127.0.0.1:" + std::to_string(RestPort());
  const std::regex expectedLine("\\[REST\\] (connection limit of [0-9]+ reached on " + address +
                                "; new connections wait|accept error on " + address +
                                ": Too many open files; retrying every 50ms)");
  for (const std::string& line : rest) EXPECT_TRUE(std::regex_match(line, expectedLine)) << line;
  EXPECT_LE(log.Starting("[REST] connection limit").size(), 1u);
  EXPECT_LE(log.Starting("[REST] accept error").size(), 1u);
}

}  // namespace
}  // namespace restapi
