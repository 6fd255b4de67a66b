#include "sim/reports/html_report.h"

#include <cmath>
#include <cstdio>

#include "sim/core/post_codes.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/text_trace.h"
#include "sim/reports/topology.h"
#include "sim/scenario/notation.h"
#include "sim/scenario/platform_desc.h"

namespace sim::reports {
namespace {

// The three nodes in a triangle, each link a line from port to port, coloured by its state.
std::string TopologySvg(const Topology& t) {
    const double x[3] = {90, 390, 240}, y[3] = {50, 50, 200};
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 480 250\" width=\"480\" height=\"250\" "
        "role=\"img\" aria-label=\"topology\">";
    for (const TopoLink& l : t.links) {
        const char* colour = l.state == "ready" ? "#2a7" : l.state == "down" ? "#c33" : "#d90";
        const double mx = (x[l.a.node] + x[l.b.node]) / 2, my = (y[l.a.node] + y[l.b.node]) / 2;
        svg += "<line x1=\"" + std::to_string(x[l.a.node]) + "\" y1=\"" + std::to_string(y[l.a.node]) + "\" x2=\"" +
               std::to_string(x[l.b.node]) + "\" y2=\"" + std::to_string(y[l.b.node]) + "\" stroke=\"" + colour +
               "\" stroke-width=\"4\"><title>" +
               scenario::XmlEscape(EndText(l.a) + " - " + EndText(l.b) + ": " + l.state) + "</title></line>";
        svg += "<text x=\"" + std::to_string(mx) + "\" y=\"" + std::to_string(my - 6) +
               "\" text-anchor=\"middle\" class=\"lk\">" + scenario::XmlEscape(l.state) +
               (l.speed != 0 ? ", speed " + std::to_string(l.speed) : std::string()) + "</text>";
    }
    for (unsigned n = 0; n < 3; ++n) {
        const TopoNode& node = t.nodes[n];
        std::string label = scenario::NodeName(n);
        std::string sub = !node.present     ? "absent"
                          : !node.answering ? "not answering"
                          : node.node_id    ? "node id " + std::to_string(*node.node_id)
                                            : "no node id";
        svg += "<g class=\"node" + std::string(node.present ? "" : " absent") + "\"><rect x=\"" +
               std::to_string(x[n] - 70) + "\" y=\"" + std::to_string(y[n] - 24) +
               "\" width=\"140\" height=\"48\" rx=\"6\"/><text x=\"" + std::to_string(x[n]) + "\" y=\"" +
               std::to_string(y[n] - 4) + "\" text-anchor=\"middle\">" + scenario::XmlEscape(label) +
               "</text><text x=\"" + std::to_string(x[n]) + "\" y=\"" + std::to_string(y[n] + 14) +
               "\" text-anchor=\"middle\" class=\"lk\">" + scenario::XmlEscape(sub) + "</text></g>";
    }
    return svg + "</svg>";
}

constexpr const char* kStyle = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em;margin:0 0 .3em}h2{font-size:1.1em;margin:1.2em 0 .4em}
.outcome{font-weight:bold;font-size:1.1em}
ul.verdicts{margin:.2em 0;padding-left:1.2em}
.node rect{fill:#eef;stroke:#336}.node.absent rect{fill:#eee;stroke:#999;stroke-dasharray:4}
svg text{font:13px system-ui,sans-serif}svg text.lk{font-size:11px;fill:#444}
.track{display:flex;align-items:center;margin:2px 0}.track .lbl{width:5em;flex:none}
.bar{position:relative;height:22px;background:#f4f4f4;flex:1}
.seg{position:absolute;top:0;bottom:0;border-right:1px solid #fff;overflow:hidden;font-size:11px;color:#fff;
 cursor:pointer;white-space:nowrap}
.filters{position:sticky;top:0;background:#fff;padding:.4em 0;border-bottom:1px solid #ddd}
.filters select,.filters input{margin-right:.6em}
table{border-collapse:collapse;font:12px/1.3 ui-monospace,monospace;width:100%}
th{text-align:left}td{padding:1px 6px;vertical-align:top;white-space:pre}td.src{color:#666}
tr.hit{background:#ffd}tr:hover{background:#f0f6ff}
)css";

constexpr const char* kScript = R"js(
"use strict";
window.addEventListener("error", () => { document.body.dataset.errors = (+document.body.dataset.errors || 0) + 1; });
const D = JSON.parse(document.getElementById("data").textContent);
const $ = (id) => document.getElementById(id);
const el = (tag, props, ...kids) => { const e = document.createElement(tag); Object.assign(e, props || {});
  for (const k of kids) e.append(k); return e; };
const colour = (code) => "hsl(" + ((parseInt(code, 16) * 47) % 360) + ",55%,45%)";
const rows = [];
const body = $("events");
for (const b of D.boots) {
  for (const e of b.events) {
    const tr = el("tr", {id: "ev-" + b.n + "-" + e.i});
    Object.assign(tr.dataset, {boot: b.n, phase: e.phase, dev: e.dev, reg: e.reg});
    tr.append(el("td", {textContent: b.n}), el("td", {textContent: e.t}), el("td", {textContent: e.phase}),
              el("td", {textContent: e.text}), el("td", {className: "src", textContent: e.src || ""}));
    tr.dataset.search = (e.text + " " + (e.src || "")).toLowerCase();
    rows.push(tr);
    body.append(tr);
  }
}
const fill = (id, values) => { for (const v of [...new Set(values)].sort()) if (v) $(id).append(el("option", {value: v, textContent: v})); };
fill("f-boot", D.boots.map((b) => String(b.n)));
fill("f-phase", rows.map((r) => r.dataset.phase));
fill("f-dev", rows.map((r) => r.dataset.dev));
fill("f-reg", rows.map((r) => r.dataset.reg));
function apply() {
  const f = {boot: $("f-boot").value, phase: $("f-phase").value, dev: $("f-dev").value, reg: $("f-reg").value};
  const q = $("f-q").value.toLowerCase();
  let shown = 0;
  for (const r of rows) {
    const ok = Object.keys(f).every((k) => !f[k] || r.dataset[k] === f[k]) && (!q || r.dataset.search.includes(q));
    r.hidden = !ok;
    shown += ok;
  }
  $("shown").textContent = shown + " of " + rows.length + " events shown";
  $("shown").dataset.shown = shown;
}
for (const id of ["f-boot", "f-phase", "f-dev", "f-reg"]) $(id).addEventListener("change", apply);
$("f-q").addEventListener("input", apply);
function show(boot, i) {
  for (const id of ["f-phase", "f-dev", "f-reg", "f-q"]) $(id).value = "";
  $("f-boot").value = String(boot);
  apply();
  for (const r of document.querySelectorAll("tr.hit")) r.classList.remove("hit");
  const r = $("ev-" + boot + "-" + i);
  if (r) { r.classList.add("hit"); r.scrollIntoView({block: "center"}); }
}
for (const a of document.querySelectorAll("a[data-boot]"))
  a.addEventListener("click", (ev) => { ev.preventDefault(); show(a.dataset.boot, a.dataset.event); });
const longest = Math.max(1, ...D.boots.map((b) => b.length));
for (const b of D.boots) {
  const bar = el("div", {className: "bar"});
  for (const p of b.phases) {
    const seg = el("div", {className: "seg", textContent: p.code, title: p.name + " (" + (p.to - p.from) + " " + D.unit + ")"});
    Object.assign(seg.style, {left: (100 * p.from / longest) + "%", width: (100 * (p.to - p.from) / longest) + "%",
                              background: colour(p.code)});
    seg.addEventListener("click", () => { show(b.n, -1); $("f-phase").value = p.code; apply(); });
    bar.append(seg);
  }
  const track = el("div", {className: "track"}, el("span", {className: "lbl", textContent: "boot " + b.n}), bar);
  track.dataset.boot = b.n;
  $("timeline").append(track);
}
// Filters from the address: #boot=2&phase=A5&dev=...&reg=...&q=...
const want = new URLSearchParams(location.hash.slice(1));
for (const [k, v] of want) if ($("f-" + k)) $("f-" + k).value = v;
apply();
document.body.dataset.ready = "1";
)js";

}  // namespace

std::string HtmlReport(const HtmlReportInput& in) {
    const model::BootLog& log = *in.timeline.log;
    const bool instructions = in.timeline.axis == TimeAxis::kInstructions;
    nlohmann::ordered_json data;
    data["unit"] = instructions ? "instructions" : "accesses";
    nlohmann::ordered_json boots = nlohmann::ordered_json::array();
    std::string verdicts;
    const auto link = [](const std::string& text, unsigned boot, std::size_t event) {
        return "<a href=\"#ev-" + std::to_string(boot) + "-" + std::to_string(event) + "\" data-boot=\"" +
               std::to_string(boot) + "\" data-event=\"" + std::to_string(event) + "\">" + scenario::XmlEscape(text) +
               "</a>";
    };
    for (std::size_t k = 0; k < log.boots.size(); ++k) {
        const model::Boot& b = log.boots[k];
        const std::vector<core::Event>& ev = b.run.events;
        const auto tick = [&](std::size_t i) -> std::uint64_t {
            if (!instructions) return i;
            const auto& t = in.timeline.event_instructions.at(k);
            return i < t.size() ? t[i] : in.timeline.boot_instructions.at(k);
        };
        const std::uint64_t length = instructions ? in.timeline.boot_instructions.at(k) : ev.size();
        nlohmann::ordered_json events = nlohmann::ordered_json::array();
        nlohmann::ordered_json phases = nlohmann::ordered_json::array();
        TraceReader reader;
        std::string phase = "";
        std::size_t last_progress = ev.size();
        for (std::size_t i = 0; i < ev.size(); ++i) {
            const core::Event& e = ev[i];
            if (e.kind == core::EventKind::kIo && e.port == 0x80) {
                const auto c = static_cast<std::uint8_t>(e.value);
                if (!phases.empty()) phases.back()["to"] = tick(i);
                phase = scenario::Format("%02X", c);
                phases.push_back({{"code", phase},
                                  {"name", "phase " + phase + ": " + core::PhaseName(c)},
                                  {"from", tick(i)},
                                  {"to", length}});
                last_progress = i;
            }
            const nlohmann::ordered_json j = *reader.Json(e);
            nlohmann::ordered_json row{
                {"i", i},
                {"t", tick(i)},
                {"phase", phase},
                {"dev", j.contains("bdf") ? j["bdf"] : nlohmann::ordered_json("")},
                {"reg", j.contains("reg") && j["reg"].is_string() ? j["reg"] : nlohmann::ordered_json("")},
                {"text", EventText(e)}};
            if (in.event_extra) in.event_extra(k, i, row);
            events.push_back(std::move(row));
        }
        boots.push_back({{"n", b.n}, {"length", length}, {"phases", phases}, {"events", events}});

        // The evidence of this boot, each linked to the events it rests on.
        verdicts += "<li>boot " + std::to_string(b.n) + "<ul>";
        std::string end = std::string("ended by ") + core::EndHowName(b.run.how);
        if (b.run.how == core::EndHow::kFatal) end += ": " + FatalText(log, b);
        if (b.run.how == core::EndHow::kFault) end += ": " + b.run.fault;
        verdicts += "<li>" +
                    (ev.empty() ? scenario::XmlEscape(end)
                                : link(end, b.n, last_progress < ev.size() ? last_progress : ev.size() - 1)) +
                    "</li>";
        for (const model::RaisedRequest& r : b.requests) {
            const std::string text = "request kind " + std::to_string(r.kind) + " (" +
                                     core::RequestKindMeaning(r.kind) + ") raised in " + core::StatusText(r.status);
            verdicts += "<li>" +
                        (r.before_event > 0 ? link(text, b.n, r.before_event - 1) : scenario::XmlEscape(text)) +
                        "</li>";
        }
        if (b.reset != model::ResetAction::kNone) {
            const std::optional<std::size_t> trigger = model::WarmResetTrigger(ev);
            const std::string text =
                std::string("then ") + model::ResetActionName(b.reset) +
                (b.reset == model::ResetAction::kSpeedChange ? " to LinkSpeed " + std::to_string(b.speed) : "");
            // The warm reset's evidence is its trigger; the others follow the end of the run.
            const std::optional<std::size_t> at = b.reset == model::ResetAction::kWarm && trigger ? trigger
                                                  : ev.empty()                                    ? std::nullopt
                                                               : std::optional<std::size_t>(ev.size() - 1);
            verdicts += "<li>" + (at ? link(text, b.n, *at) : scenario::XmlEscape(text)) + "</li>";
        }
        verdicts += "</ul></li>";
    }
    data["boots"] = boots;
    std::string json = data.dump();
    // Inside a script element no "</" or "<!--" may end or change it: every "<" (only ever inside a JSON
    // string) is written as its escape.
    for (std::size_t at = 0; (at = json.find('<', at)) != std::string::npos; at += 6) json.replace(at, 1, "\\u003c");

    const std::string title = "linksim boot: " + in.timeline.title;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                       scenario::XmlEscape(title) + "</title><style>" + kStyle + "</style></head><body>\n";
    html += "<h1>" + scenario::XmlEscape(title) + "</h1>\n";
    html += "<p class=\"outcome\" id=\"outcome\">" + scenario::XmlEscape(OutcomeText(log)) + "</p>\n";
    html += "<p>" + std::to_string(log.boots.size()) + (log.boots.size() == 1 ? " boot" : " boots") + " on the " +
            (instructions ? "image engine; times count instructions executed" : "host engine; times count accesses") +
            ".</p>\n";
    html += "<h2>Evidence</h2><ul class=\"verdicts\" id=\"verdicts\">" + verdicts + "</ul>\n";
    html += "<h2>Topology</h2>" + TopologySvg(BuildTopology(log)) + "\n";
    html += "<h2>Timeline</h2><div id=\"timeline\"></div>\n";
    html +=
        "<h2>Trace</h2><div class=\"filters\">"
        "<label>boot <select id=\"f-boot\"><option value=\"\">all</option></select></label>"
        "<label>phase <select id=\"f-phase\"><option value=\"\">all</option></select></label>"
        "<label>device <select id=\"f-dev\"><option value=\"\">all</option></select></label>"
        "<label>register <select id=\"f-reg\"><option value=\"\">all</option></select></label>"
        "<label>search <input id=\"f-q\" type=\"search\"></label> <span id=\"shown\"></span></div>\n";
    html += "<table><thead><tr><th>boot</th><th>" + std::string(instructions ? "instr." : "access") +
            "</th><th>phase</th><th>access</th><th>source</th></tr></thead><tbody id=\"events\"></tbody></table>\n";
    html += "<script type=\"application/json\" id=\"data\">" + json + "</script>\n";
    html += "<script>" + std::string(kScript) + "</script>\n</body></html>\n";
    return html;
}

}  // namespace sim::reports
