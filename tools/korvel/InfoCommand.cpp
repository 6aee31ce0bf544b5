// korvel info: one effect as a host sees it through PluginBase.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Json.h"
#include "tools/korvel/Session.h"

namespace {

const char help[] =
    "usage: korvel info EFFECT [--json]\n"
    "\n"
    "EFFECT is a name, a part of one name, or an identifier from 'korvel list'.\n"
    "Shows the effect's kind, identifier, parameters (name and unit; a host sets\n"
    "them normalised, 0 to 1), programs and whether it has an editor (property\n"
    "pages).\n"
    "\n"
    "  --json   one JSON object: {\"name\", \"kind\", \"id\", \"parameters\": [{\"index\",\n"
    "           \"name\", \"unit\"}], \"programs\": [{\"index\", \"name\", \"current\"}],\n"
    "           \"editor\": {\"width\", \"height\"} or null}\n";

struct Parameter {
    std::string name, unit;
};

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

    Session session;
    session.open(256);
    const EffectEntry entry = session.find(name);
    PluginHolder plugin(session.createOrThrow(entry));
    PluginBase* p = plugin.plugin;

    std::vector<Parameter> parameters;
    for (int i = 0; i < p->paramCount(); ++i) {
        Parameter parameter;
        parameter.name = paramNameOf(p, i);  // read before the unit: they share one text
        parameter.unit = paramUnitOf(p, i);
        parameters.push_back(parameter);
    }
    const int current = p->currentProgram();
    const std::vector<std::string> programs = programNamesOf(p);
    KorvelInt left = 0, top = 0, width = 0, height = 0;
    p->editorRect(&left, &top, &width, &height);
    p->closeEditor();
    const bool editor = width > 0 && height > 0;

    if (json) {
        Json out;
        out.beginObject().key("name").value(textOf(p->pluginName())).key("kind").value(textOf(p->pluginKind()));
        out.key("id").value(textOf(p->pluginId())).key("parameters").beginArray();
        for (size_t i = 0; i < parameters.size(); ++i)
            out.beginObject().key("index").value(int(i)).key("name").value(parameters[i].name).key("unit")
                .value(parameters[i].unit).endObject();
        out.endArray().key("programs").beginArray();
        for (size_t i = 0; i < programs.size(); ++i)
            out.beginObject().key("index").value(int(i)).key("name").value(programs[i]).key("current")
                .value(int(i) == current).endObject();
        out.endArray().key("editor");
        if (editor) out.beginObject().key("width").value(int(width)).key("height").value(int(height)).endObject();
        else out.null();
        write(Stream::out, out.endObject().text());
        return 0;
    }

    print(Stream::out, "%s\n", textOf(p->pluginName()).c_str());
    print(Stream::out, "  kind        %s\n", textOf(p->pluginKind()).c_str());
    print(Stream::out, "  identifier  %s\n", textOf(p->pluginId()).c_str());
    print(Stream::out, "  parameters  %d%s\n", int(parameters.size()),
          parameters.empty() ? "" : " (set with --param NAME=VALUE, VALUE from 0 to 1)");
    for (size_t i = 0; i < parameters.size(); ++i)
        print(Stream::out, "    %2d  %-24s %s\n", int(i), parameters[i].name.c_str(),
              parameters[i].unit.empty() ? "" : ("[" + parameters[i].unit + "]").c_str());
    print(Stream::out, "  programs    %d%s\n", int(programs.size()),
          programs.empty() ? "" : " (select with --program N or --program NAME)");
    for (size_t i = 0; i < programs.size(); ++i)
        print(Stream::out, "    %2d  %s%s\n", int(i), programs[i].c_str(), int(i) == current ? "  (current)" : "");
    if (editor)
        print(Stream::out, "  editor      yes, %d x %d pixels ('korvel editor %s')\n", int(width), int(height),
              name.c_str());
    else
        print(Stream::out, "  editor      none (no property pages)\n");
    return 0;
}

}  // namespace

const Command infoCommand = {"info", "an effect's parameters, programs and editor", help, run};
