// /metrics in the Prometheus text format: counters for what happened, gauges for what is,
// and the relay latency as a histogram.
#pragma once

#include "server/GmsSvr.h"
#include "web/WebContent.h"

#include <string>

namespace web {

std::string MetricsText(const CGmsSvr& svr, const HttpCounters& http);

} // namespace web
