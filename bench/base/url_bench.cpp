// Cost of reading an Origin header as a URL, which the shell does for every invocation
// whose page it has not seen just before: an ASCII host (nearly every site), and the
// punycode form in which a browser sends an internationalised one, which is decoded
// and checked against the IDNA tables. The Unicode spelling is what a window address
// or a page may hold.
#include <benchmark/benchmark.h>

#include <string>

#include "base/url.hpp"

namespace {

void parse_origin(benchmark::State& state, const std::string& origin) {
  for (auto _ : state) {
    auto url = qb::url::parse(origin);
    if (!url) state.SkipWithError("the origin does not parse");
    benchmark::DoNotOptimize(url);
  }
}

BENCHMARK_CAPTURE(parse_origin, ascii, std::string("https://erp.quillbrook.app"));
BENCHMARK_CAPTURE(parse_origin, ascii_with_port, std::string("https://erp.quillbrook.app:8443"));
BENCHMARK_CAPTURE(parse_origin, punycode_latin, std::string("https://xn--esko-fua.cz"));
BENCHMARK_CAPTURE(parse_origin, punycode_cyrillic, std::string("https://xn--e1afmkfd.com"));
BENCHMARK_CAPTURE(parse_origin, unicode_latin,
                  std::string("https://\xC4\x8D"
                              "esko.cz"));
BENCHMARK_CAPTURE(parse_origin, unicode_cyrillic,
                  std::string("https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.com"));

}  // namespace

BENCHMARK_MAIN();
