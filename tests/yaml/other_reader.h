// Another YAML 1.1 reader to check this program's YAML against: PyYAML, run
// once for a whole batch of texts. Its pure-Python loader is an independent
// implementation; its C loader is libyaml.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

namespace yaml_testing {

// Debian's interpreter first: scripts/setup installs PyYAML for it, while a
// python3 earlier on PATH (a version manager's) may lack the module.
inline std::string python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline bool havePython() { return std::system(("command -v " + python() + " >/dev/null 2>&1").c_str()) == 0; }

// For each text, {"ok": <the loaded documents>} or {"error": "<why>"}; none
// when the reader could not run at all. `loader` is "SafeLoader" or
// "CSafeLoader".
inline std::optional<nlohmann::json> otherReaderLoads(const std::vector<std::string>& texts,
                                                      const std::string& loader) {
  testing_support::TempHome dir;
  nlohmann::json input = texts;
  dir.write("in.json", input.dump(-1, ' ', true, nlohmann::json::error_handler_t::strict));
  dir.write("load.py",
            "import json, sys, yaml\n"
            "loader = getattr(yaml, sys.argv[1])\n"
            "out = []\n"
            "for text in json.load(open(sys.argv[2], encoding='utf-8')):\n"
            "    try:\n"
            "        out.append({'ok': list(yaml.load_all(text, Loader=loader))})\n"
            "    except yaml.YAMLError as e:\n"
            "        out.append({'error': str(e)})\n"
            "json.dump(out, open(sys.argv[3], 'w'), default=str)\n");
  const auto base = dir.path();
  const std::string command = python() + " " + (base / "load.py").string() + " " + loader + " " +
                              (base / "in.json").string() + " " + (base / "out.json").string();
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto out = dir.read("out.json");
  if (!out) return std::nullopt;
  return nlohmann::json::parse(*out);
}

}  // namespace yaml_testing
