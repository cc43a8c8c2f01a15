#include "cmd/context_completion.h"

#include <string_view>

#include "cmd/completion_listers.h"

namespace cmd {
namespace {

std::string_view lister(std::string_view file) {
  const util::EmbeddedFile* found = util::findEmbedded(completionListers(), file);
  return found != nullptr ? found->data : std::string_view();
}

}  // namespace

// The scripts read the file themselves rather than run qv, so completing
// stays instant and works without a login. Each reader takes the items of
// the top-level `contexts:` list, each opening with "- name: <name>", and
// undoes YAML's single and double quoting. In the bash and zsh reader the
// "#" of a trailing comment is escaped because zsh's completion system runs
// with extended globbing, where a bare "#" repeats what stands before it;
// quotes and backslashes come from variables because the two shells read
// them differently inside a substitution.
std::shared_ptr<const cli::ValueLister> contextNameLister() {
  static const auto shared = std::make_shared<const cli::ValueLister>(cli::ValueLister{
      .name = "contexts",
      .note = "the names offered for --context are read from\n~/.config/qv/config.yaml each time",
      .posix = lister("contexts.sh"),
      .fish = lister("contexts.fish"),
      .powershell = lister("contexts.ps1"),
  });
  return shared;
}

}  // namespace cmd
