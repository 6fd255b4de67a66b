// Boots the bundled default platform on both engines through the installed
// API, and refuses a bad scenario; prints what it saw and fails on a surprise.
#include <linksim/linksim.h>

#include <iostream>

namespace {

int failures = 0;

void Expect(bool ok, const std::string& what) {
    std::cout << (ok ? "ok: " : "FAILED: ") << what << "\n";
    if (!ok) ++failures;
}

}  // namespace

int main() {
    const linksim::Scenario s = linksim::Load("platform-default");
    const linksim::BootLog host = linksim::Boot(s);
    Expect(host.outcome == "complete" && host.status == 0, "host engine: " + host.summary);
    linksim::Options image;
    image.engine = "image";
    const linksim::BootLog emulated = linksim::Boot(s, image);
    Expect(emulated.lines == host.lines, "the image boots as the host build does");
    Expect(linksim::ImageFile().starts_with(LINKSIM_PREFIX), "the image is the installed one: " + linksim::ImageFile());
    const linksim::RunResult run = linksim::Run(s);
    Expect(!run.events.empty() && run.end.Text("how") == "halt", "one run ends in the warm reset halt");
    try {
        linksim::Load("[cpu]\napic_id_register = \"four\"\n");
        Expect(false, "a bad value is refused");
    } catch (const linksim::InputError& e) {
        Expect(e.File() == "<string>" && e.Line() == 2, std::string("a bad value is refused: ") + e.what());
    }
    return failures == 0 ? 0 : 1;
}
