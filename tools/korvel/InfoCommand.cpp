// korvel info: one effect as a host sees it through PluginBase and the
// module's plug-in extension.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Json.h"
#include "tools/korvel/Parameters.h"
#include "tools/korvel/Session.h"

namespace {

// The part up to the first blank line is what Main.cpp prints after a usage error, so the usage
// line has to stay first, with a blank line after it.
const char help[] =
    "usage: korvel info EFFECT [--json]\n"
    "\n"
    "EFFECT is a name, a part of one name, or an identifier from 'korvel list'.\n"
    "Shows the effect's kind, identifier, parameters (name, kind, range, default\n"
    "and current value in the effect's own units, the names of a switch's or a\n"
    "choice's values), programs, the latency it reports, the common rates it runs\n"
    "at and whether it has an editor (property pages).\n"
    "\n"
    "  --json   one JSON object: {\"name\", \"kind\", \"id\", \"parameters\": [{\"index\",\n"
    "           \"name\", \"unit\", \"type\", \"minimum\", \"maximum\", \"default\",\n"
    "           \"current\", \"defaultText\", \"currentText\", \"valueNames\"}],\n"
    "           \"programs\": [{\"index\", \"name\", \"current\"}], \"latencyFrames\"\n"
    "           (at 44100 Hz, null when none is reported), \"rates\": [...],\n"
    "           \"editor\": {\"width\", \"height\"} (null without a display) or null}\n";

// The rates a user's files commonly have, tried one by one.
const KorvelInt commonRates[] = {44100, 48000, 88200, 96000, 192000};

// Gathers the facts first and then writes them as JSON or as text. The value texts are still made
// with the plug-in while writing, so it is held to the end. Errors leave as exceptions, which
// Main.cpp turns into exit codes: 2 for a UsageError, 1 for other failures, 130 after Ctrl-C.
int run(const std::vector<std::string>& args)
{
    std::string name;
    bool json = false;
    Arguments a(args, "info");
    while (a.next()) {
        if (a.is("--json")) json = true;
        else if (a.isOption()) a.unknown();
        else if (!name.empty()) throw UsageError("give one effect");
        else name = a.current();
    }
    if (name.empty()) throw UsageError("give an effect");

    // Opened after the arguments are checked, so a bad command line ends before any session work.
    // The plug-in is declared after the session and is therefore destroyed before it, on an
    // exception too.
    Session session;
    session.open(256);
    const EffectEntry entry = session.find(name);
    OwnedPlugin plugin = session.createOrThrow(entry);
    PluginBase* p = plugin.get();

    std::vector<ParameterFacts> parameters;
    for (int i = 0; i < p->paramCount(); ++i) parameters.push_back(parameterFacts(p, i));
    PluginExtension* ext = extensionOf(p);
    KorvelInt latency = 0;
    // No extension and an extension that answers false both count as none reported, which keeps a
    // reported latency of 0 apart from no report.
    const bool latencyReported = ext && ext->latency(&latency);
    // Asked last, and the effect put back at 44100 Hz: a change of rate
    // keeps the parameters.
    std::vector<KorvelInt> rates, refused;
    // Without the extension no rate is tried: JSON then has an empty list, and the text leaves the
    // line out.
    if (ext) {
        // The conditional picks the list the rate goes into, so both lists keep the order of
        // commonRates.
        for (KorvelInt rate : commonRates) (ext->setSampleRate(rate) ? rates : refused).push_back(rate);
        ext->setSampleRate(44100);
    }
    const int current = p->currentProgram();
    const std::vector<std::string> programs = programNamesOf(p);
    // The module measures the editor on a window: without a display it has
    // pages but no size.
    const bool editor = p->prepareEditor() != 0;
    // These start at 0, so a rectangle that editorRect does not fill in counts as a size not
    // known.
    KorvelInt left = 0, top = 0, width = 0, height = 0;
    p->editorRect(&left, &top, &width, &height);
    p->closeEditor();
    const bool sized = editor && width > 0 && height > 0;

    if (json) {
        Json out;
        out.beginObject().key("name").value(textOf(p->pluginName())).key("kind").value(textOf(p->pluginKind()));
        out.key("id").value(textOf(p->pluginId())).key("parameters").beginArray();
        for (const ParameterFacts& f : parameters) {
            out.beginObject().key("index").value(f.index).key("name").value(f.name).key("unit").value(f.unit);
            out.key("type");
            if (f.described) out.value(kindName(f.type));
            else out.null();
            // Writes the key in either case, so a script finds the same keys for each parameter
            // and reads null where the value is unknown.
            auto number = [&](const char* key, bool known, float v) {
                out.key(key);
                if (known) out.value(double(v));
                else out.null();
            };
            auto text = [&](const char* key, bool known, float v) {
                out.key(key);
                if (known) out.value(valueText(p, f.index, v));
                else out.null();
            };
            // The range and the default hang on described, the current value on hasCurrent, so one
            // may be null while the other is set.
            number("minimum", f.described, f.minimum);
            number("maximum", f.described, f.maximum);
            number("default", f.described, f.neutral);
            number("current", f.hasCurrent, f.current);
            text("defaultText", f.described, f.neutral);
            text("currentText", f.hasCurrent, f.current);
            out.key("valueNames").beginArray();
            for (const std::string& n : f.valueNames) out.value(n);
            out.endArray().endObject();
        }
        out.endArray().key("programs").beginArray();
        // The comparison yields a bool, so "current" is written as true or false; a current index
        // outside the list marks no program.
        for (size_t i = 0; i < programs.size(); ++i)
            out.beginObject().key("index").value(int(i)).key("name").value(programs[i]).key("current")
                .value(int(i) == current).endObject();
        out.endArray().key("latencyFrames");
        if (latencyReported) out.value(int(latency));
        else out.null();
        out.key("rates").beginArray();
        for (KorvelInt rate : rates) out.value(int(rate));
        out.endArray().key("editor");
        if (sized) out.beginObject().key("width").value(int(width)).key("height").value(int(height)).endObject();
        else if (editor) out.beginObject().key("width").null().key("height").null().endObject();
        else out.null();
        // The text lines below are skipped, so a script gets the JSON object without them.
        write(Stream::out, out.endObject().text());
        return 0;
    }

    print(Stream::out, "%s\n", textOf(p->pluginName()).c_str());
    print(Stream::out, "  kind        %s\n", textOf(p->pluginKind()).c_str());
    print(Stream::out, "  identifier  %s\n", textOf(p->pluginId()).c_str());
    print(Stream::out, "  parameters  %d%s\n", int(parameters.size()),
          parameters.empty() ? "" : " (set with --param NAME=VALUE in the units shown)");
    for (const ParameterFacts& f : parameters) {
        if (!f.described) {
            // An earlier Korvel.dll: name and unit only.
            print(Stream::out, "    %2d  %-16s %s\n", f.index, f.name.c_str(),
                  f.unit.empty() ? "" : ("[" + f.unit + "]").c_str());
            continue;
        }
        const std::string now = f.hasCurrent ? "current " + valueText(p, f.index, f.current) : "";
        print(Stream::out, "    %2d  %-16s %-5s  %-22s default %-12s %s\n", f.index, f.name.c_str(), kindName(f.type),
              rangeText(f).c_str(), valueText(p, f.index, f.neutral).c_str(), now.c_str());
    }
    print(Stream::out, "  programs    %d%s\n", int(programs.size()),
          programs.empty() ? "" : " (select with --program N or --program NAME)");
    for (size_t i = 0; i < programs.size(); ++i)
        print(Stream::out, "    %2d  %s%s\n", int(i), programs[i].c_str(), int(i) == current ? "  (current)" : "");
    // For example, 441 frames show as 1000.0 * 441 / 44100 = 10.0 ms. The figure belongs to 44100
    // Hz, so the latency has to be read before the other rates are tried.
    if (latencyReported)
        print(Stream::out, "  latency     %d frames at 44100 Hz (%.1f ms)\n", int(latency), 1000.0 * latency / 44100.0);
    else
        print(Stream::out, "  latency     none reported\n");
    if (ext) {
        // With 44100 and 48000 taken and the rest refused, this becomes "44100 48000 Hz (not 88200
        // 96000 192000)". With all taken the bracket is left out, and with none taken the refused
        // rates are not listed either.
        std::string line;
        for (KorvelInt rate : rates) line += std::to_string(rate) + " ";
        line += rates.empty() ? "none of the common rates" : "Hz";
        if (!refused.empty() && !rates.empty()) {
            line += " (not";
            for (KorvelInt rate : refused) line += " " + std::to_string(rate);
            line += ")";
        }
        print(Stream::out, "  rates       %s\n", line.c_str());
    }
    // Tested before editor alone, which is true in this case as well. The hint repeats the name as
    // the user gave it, so it can be typed again for the same effect.
    if (sized)
        print(Stream::out, "  editor      yes, %d x %d pixels ('korvel editor %s')\n", int(width), int(height),
              name.c_str());
    else if (editor)
        print(Stream::out, "  editor      yes, size unknown without a display ('korvel editor %s')\n", name.c_str());
    else
        print(Stream::out, "  editor      none (no property pages)\n");
    return 0;
}

}  // namespace

// Main.cpp finds this entry by its name and prints the summary in its list of commands.
const Command infoCommand = {"info", "an effect's parameters, programs and editor", help, run};
