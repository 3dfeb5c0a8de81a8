// Turns the web application's public folder into a C++ source that holds every
// file as a Brotli stream, plus the table `qb::assets::embedded_bundle()` reads.
//
//   qb_bundlegen <public-dir> <output.cpp> [--android-cert <fingerprint>]
//
// Keys are the files' paths below <public-dir>, "/"-rooted with "/" separators.
// With --android-cert, the signing-certificate fingerprint in
// .well-known/assetlinks.json is replaced by the given one, so a release build
// publishes its own certificate while the repository keeps a placeholder.
// Output is deterministic: files sorted by key, fixed encoder settings.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

bool is_fingerprint(const std::string& fp) {
  if (fp.size() != 95) return false;
  for (std::size_t i = 0; i < fp.size(); ++i) {
    const char c = fp[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Replaces the one fingerprint of the statement; fails when the file does not
// have the expected shape, rather than publishing the placeholder unnoticed.
std::optional<std::string> set_fingerprint(std::string json, const std::string& fp) {
  const std::string member = "\"sha256_cert_fingerprints\": [\"";
  const auto at = json.find(member);
  if (at == std::string::npos || json.find(member, at + 1) != std::string::npos)
    return std::nullopt;
  const auto start = at + member.size();
  if (json.size() < start + 97 || json.compare(start + 95, 2, "\"]") != 0 ||
      !is_fingerprint(json.substr(start, 95))) {
    return std::nullopt;
  }
  json.replace(start, 95, fp);
  return json;
}

std::optional<std::string> compress(const std::string& data, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

bool is_text(const fs::path& path) {
  const auto ext = path.extension().string();
  return ext != ".png" && ext != ".ico";
}

// A C++ string literal for a key; keys are plain ASCII paths, others are escaped.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s <public-dir> <output.cpp> [--android-cert <fingerprint>]\n",
                 argv[0]);
    return 2;
  }
  const fs::path root = argv[1], output = argv[2];
  std::optional<std::string> fingerprint;
  if (argc == 5) {
    if (std::string(argv[3]) != "--android-cert" || !is_fingerprint(argv[4])) {
      std::fprintf(stderr,
                   "bundlegen: --android-cert needs 32 upper-case hex pairs joined by ':'\n");
      return 2;
    }
    fingerprint = argv[4];
  }

  struct File {
    std::string key;
    fs::path path;
  };
  std::vector<File> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files.push_back({"/" + it->path().lexically_relative(root).generic_string(), it->path()});
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "bundlegen: cannot list %s\n", root.string().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::ostringstream src;
  src << "// Generated at build time from the public folder; do not edit.\n"
         "#include <array>\n#include <cstdint>\n\n#include \"assets/bundle.hpp\"\n\n"
         "namespace qb::assets {\nnamespace {\n\n";
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto data = read_file(files[i].path);
    if (!data) {
      std::fprintf(stderr, "bundlegen: cannot read %s\n", files[i].path.string().c_str());
      return 1;
    }
    if (fingerprint && files[i].key == "/.well-known/assetlinks.json") {
      data = set_fingerprint(*data, *fingerprint);
      if (!data) {
        std::fprintf(stderr, "bundlegen: %s has no single fingerprint to replace\n",
                     files[i].path.string().c_str());
        return 1;
      }
    }
    const auto stream = compress(*data, is_text(files[i].path));
    if (!stream) {
      std::fprintf(stderr, "bundlegen: cannot compress %s\n", files[i].path.string().c_str());
      return 1;
    }
    src << "// " << files[i].key << ": " << data->size() << " bytes, " << stream->size()
        << " stored\nconstexpr std::uint8_t file" << i << "[] = {";
    for (std::size_t b = 0; b < stream->size(); ++b) {
      src << (b % 20 == 0 ? "\n  " : " ")
          << static_cast<unsigned>(static_cast<unsigned char>((*stream)[b])) << ',';
    }
    src << "\n};\n\n";
    sizes.push_back(data->size());
  }
  src << "constexpr std::array<BundleEntry, " << files.size() << "> kEntries{{\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    src << "    {" << literal(files[i].key) << ", file" << i << ", " << sizes[i] << "},\n";
  }
  src << "}};\n\n}  // namespace\n\n"
         "const AssetBundle& embedded_bundle() {\n"
         "  static const AssetBundle bundle{kEntries};\n"
         "  return bundle;\n}\n\n}  // namespace qb::assets\n";

  const std::string text = src.str();
  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "bundlegen: cannot write %s\n", tmp.string().c_str());
      return 1;
    }
  }
  fs::rename(tmp, output, ec);
  if (ec) {
    std::fprintf(stderr, "bundlegen: cannot write %s\n", output.string().c_str());
    return 1;
  }
  return 0;
}
