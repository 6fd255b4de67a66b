#include "cli/settings.h"

namespace linksim {

void AddSetOption(CLI::App* cmd, std::vector<std::string>& settings, const std::string& option_name,
                  const std::string& what) {
    cmd->add_option(option_name, settings,
                    "KEY=VALUE: set a HostBlock field or a platform-model parameter " + what +
                        ", as `linksim sweep --vary` names them (repeatable)")
        ->allow_extra_args(false);  // one KEY=VALUE per option, so that a positional may follow
}

}  // namespace linksim
