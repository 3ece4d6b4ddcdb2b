/*
 * Prints the outcome of a load run as lines of text, from the machine and its threads through
 * traffic and latencies to memory and refusals. PrintLoadReport reads a LoadReport that is already
 * filled in; it measures nothing and leaves the report as it was. CpuList and Line shape the CPU
 * sets and the percentile rows for it. Whether r.servers is above 0 decides if the servers' own
 * figures appear or just those seen from the players' side.
 */
#include "apps/load/LoadReport.h"

#include <algorithm>

namespace sk::apps {

namespace {

// Shortens runs of neighbouring numbers: {0, 1, 2, 5, 7, 8} becomes "0-2,5,7-8". Runs are found
// only in ascending input. An empty list gives an empty string, which the callers replace by "any
// CPU".
std::string CpuList(const std::vector<int>& cpus) {
  std::string s;
  for (size_t i = 0; i < cpus.size();) {
    size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!s.empty()) s += ",";
    s += std::to_string(cpus[i]);
    // j is the last index of the run, so a CPU standing alone (j == i) gets no dash.
    if (j > i) s += "-" + std::to_string(cpus[j]);
    i = j + 1;
  }
  return s;
}

// One row of percentiles, with the sample count in brackets; an empty histogram prints zeros and
// (0). Labels are padded to 34 characters, and a longer one is not cut but pushes its row to the
// right. The cast matches %llu where uint64_t is another type of the same size.
void Line(std::FILE* out, const char* what, const LatencyHistogram& h) {
  std::fprintf(out, "load: %-34s p50 %7.2f  p90 %7.2f  p99 %7.2f  p99.9 %7.2f  max %7.2f ms (%llu)\n", what,
               h.PercentileMs(0.5), h.PercentileMs(0.9), h.PercentileMs(0.99), h.PercentileMs(0.999),
               h.PercentileMs(1.0), static_cast<unsigned long long>(h.count()));
}

}  // namespace

void PrintLoadReport(std::FILE* out, const LoadReport& r) {
  std::fprintf(out, "load: machine: %d cores online, this process on CPUs %s; load average %.2f %.2f %.2f before, "
                    "%.2f %.2f %.2f after\n",
               r.coresOnline, r.allowedCpus.c_str(), r.loadBefore[0], r.loadBefore[1], r.loadBefore[2], r.loadAfter[0],
               r.loadAfter[1], r.loadAfter[2]);
  // The strings built inside these calls are temporaries that live until the whole fprintf
  // expression ends, so their c_str() stays valid while it prints.
  if (r.workers > 0)
    std::fprintf(out, "load: %d room worker threads on %s, a lobby thread and %d player thread(s) on %s\n", r.workers,
                 r.serverCpus.empty() ? "any CPU" : ("CPU " + CpuList(r.serverCpus)).c_str(), r.clientThreads,
                 r.playerCpus.empty() ? "any CPU" : ("CPUs " + CpuList(r.playerCpus)).c_str());
  else if (r.servers > 0)
    std::fprintf(out, "load: %d room server thread(s) on %s, %d player thread(s) on %s\n", r.servers,
                 r.serverCpus.empty() ? "any CPU" : ("CPU " + CpuList(r.serverCpus)).c_str(), r.clientThreads,
                 r.playerCpus.empty() ? "any CPU" : ("CPUs " + CpuList(r.playerCpus)).c_str());
  else
    std::fprintf(out, "load: the service at %s, %d player thread(s) on %s\n", r.service.c_str(), r.clientThreads,
                 r.playerCpus.empty() ? "any CPU" : ("CPUs " + CpuList(r.playerCpus)).c_str());
  std::fprintf(out, "load: %d of %d players in rooms when measuring began (filled in %.1f s), measured %.1f s\n",
               r.inRoom, r.players, r.fillSeconds, r.measuredSeconds);
  if (r.servers > 0) {
    double cpu = 0;
    std::string each;
    // Each share is a fraction of one core and they are added up, so the total can pass 100 %: 0.6
    // and 0.55 print as 115% of one core, followed by the list (60%, 55%). A single server gets no
    // list, as it would repeat the total.
    for (double c : r.serverCpuShare) {
      cpu += c;
      if (r.serverCpuShare.size() > 1) each += (each.empty() ? " (" : ", ") + std::to_string(static_cast<int>(100 * c + 0.5)) + "%";
    }
    // The loop opened the bracket with its first entry, so it is closed only when there was one.
    if (!each.empty()) each += ")";
    std::fprintf(out, "load: servers: %.0f deliveries/s of %.0f offered, %.0f messages in/s, CPU %.0f%% of one core%s, "
                      "%llu refused\n",
                 r.deliveriesPerSecond, r.offeredDeliveriesPerSecond, r.messagesInPerSecond, 100.0 * cpu, each.c_str(),
                 static_cast<unsigned long long>(r.refused));
    // The servers' wait is a sum over their threads and can pass 100 %, while the players' is per
    // thread; the two are not directly comparable.
    std::fprintf(out, "load: server threads waited %.1f%% of the time for a CPU (summed); the players used %.2f cores, "
                      "each of their threads waited %.1f%% of the time for one\n",
                 100.0 * r.serverWaitShare, r.playerCores, 100.0 * r.playerWaitShare);
    // At least 1, so the per-player figures stay finite when nobody reached a room.
    const double inRoom = std::max(r.inRoom, 1);
    std::fprintf(out, "load: UDP datagrams: %.0f/s out (%.1f deliveries each), %.0f/s in; per player %.1f/s out, %.1f/s in\n",
                 r.datagramsOutPerSecond,
                 r.datagramsOutPerSecond > 0 ? r.deliveriesPerSecond / r.datagramsOutPerSecond : 0.0,
                 r.datagramsInPerSecond, r.datagramsOutPerSecond / inRoom, r.datagramsInPerSecond / inRoom);
    if (r.shedPerSecond > 0)
      std::fprintf(out, "load: stale state updates shed (a newer one of the view went instead): %.0f/s\n",
                   r.shedPerSecond);
    std::fprintf(out, "load: ENet: mean round trip %.1f ms (highest %u ms), %llu of %llu reliable sends were resends\n",
                 r.meanRoundTripMs, r.highestRoundTripMs, static_cast<unsigned long long>(r.reliableResent),
                 static_cast<unsigned long long>(r.reliableSent));
  } else {
    std::fprintf(out, "load: the players used %.2f cores, each of their threads waited %.1f%% of the time for one\n",
                 r.playerCores, 100.0 * r.playerWaitShare);
  }
  // This line is put together by up to three calls and ended by the lone newline below. The
  // offered figure is added only without servers here, since the servers' line has already shown
  // it.
  std::fprintf(out, "load: players received %.0f stamped messages/s", r.stampedPerSecond);
  if (r.servers == 0) std::fprintf(out, " of %.0f offered", r.offeredDeliveriesPerSecond);
  // Guards the division: with no delivery count there is no share to print. 9900 stamped messages
  // of 10000 deliveries give 99.00%.
  if (r.deliveriesPerSecond > 0) std::fprintf(out, " (%.2f%% of the deliveries)", 100.0 * r.stampedPerSecond / r.deliveriesPerSecond);
  std::fprintf(out, "\n");
  std::fprintf(out, "load: downstream per player: %.0f B/s payload, %.0f B/s on the wire in %.1f datagrams/s\n",
               r.payloadPerPlayer, r.wirePerPlayer, r.datagramsPerPlayer);
  std::fprintf(out, "load: each player sent %.1f datagrams/s in %.1f frames/s (--frame-hz %g)\n", r.datagramsOutPerPlayer,
               r.framesPerPlayer, r.frameHz);
  // The size is an average, bytes per second over messages per second: 640 B/s at 20/s print as
  // 32.0 B. A message with a zero rate prints 0.0 instead of dividing by it.
  if (!r.payloadByMessage.empty()) {
    std::fprintf(out, "load: payload per player by message:");
    for (const auto& m : r.payloadByMessage)
      std::fprintf(out, " %s %.1f/s x %.1f B = %.0f B/s;", m.name.c_str(), m.perSecond,
                   m.perSecond > 0 ? m.bytesPerSecond / m.perSecond : 0.0, m.bytesPerSecond);
    std::fprintf(out, "\n");
  }
  // Skipped when nothing went through a relay, which also keeps the divisor above 0. The
  // percentage is of all datagrams: 990 passed and 10 lost are 1.00%.
  if (r.relayPassed || r.relayDropped)
    std::fprintf(out, "load: link relay: %llu datagrams passed, %llu lost (%.2f%%)\n",
                 static_cast<unsigned long long>(r.relayPassed), static_cast<unsigned long long>(r.relayDropped),
                 100.0 * static_cast<double>(r.relayDropped) / static_cast<double>(r.relayPassed + r.relayDropped));
  // The two rows after this one are parts of it by kind of message; percentiles of parts do not
  // add up to those of the whole. The decoded row ends later, once the receiver has read the
  // message.
  Line(out, "relay latency (send -> receiver has it)", r.latency);
  Line(out, "  of it the calls", r.callLatency);
  Line(out, "  of it the state updates", r.stateLatency);
  Line(out, "send -> receiver's thread decoded it", r.decodedLatency);
  if (r.hasBreakdown) {
    Line(out, "send -> server has it", r.breakdown.received);
    Line(out, "send -> server has sent it", r.breakdown.sent);
    Line(out, "server round (first event to flush)", r.breakdown.round);
    Line(out, "server poll (first event to handled)", r.breakdown.poll);
  }
  // The total in KB over r.players, the simulated number and not those who got into a room: 200 MB
  // for 1000 players are 204.8 KB each.
  std::fprintf(out, "load: memory: %.0f MB resident (%.1f KB per player)\n", r.residentMb,
               r.players > 0 ? r.residentMb * 1024.0 / r.players : 0.0);
  // From here on a line appears only when there is something to tell, so a run without refusals,
  // redirects or disconnections ends with the memory line.
  for (const auto& [operation, count] : r.refusedByOperation)
    std::fprintf(out, "load: refused %s: %llu\n", operation.c_str(), static_cast<unsigned long long>(count));
  if (r.redirects) std::fprintf(out, "load: the lobby sent %llu entries on to a worker\n", static_cast<unsigned long long>(r.redirects));
  if (r.disconnected) std::fprintf(out, "load: %d players were disconnected by the service\n", r.disconnected);
  for (const auto& [code, count] : r.refusalsSeen)
    std::fprintf(out, "load: players were refused %s %llu times\n", code.c_str(), static_cast<unsigned long long>(count));
  if (!r.firstRefusal.empty()) std::fprintf(out, "load: the first refusal said: %s\n", r.firstRefusal.c_str());
}

}  // namespace sk::apps
