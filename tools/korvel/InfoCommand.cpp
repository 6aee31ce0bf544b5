// korvel info: one effect as a host sees it through PluginBase.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Session.h"

#include <cstdio>

int runInfo(const std::vector<std::string>& args)
{
    std::string name;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::printf("usage: korvel info EFFECT\n\n"
                        "EFFECT is a name or an identifier from 'korvel list'. Shows the effect's kind,\n"
                        "identifier, parameters (name and unit; a host sets them normalised, 0 to 1),\n"
                        "programs and whether it has an editor (property pages).\n");
            return 0;
        }
        if (!a.empty() && a[0] == '-') throw ToolError("unknown option '" + a + "'");
        if (!name.empty()) throw ToolError("give one effect");
        name = a;
    }
    if (name.empty()) throw ToolError("give an effect ('korvel info --help')");

    Session session;
    session.open(256);
    const EffectEntry entry = session.find(name);
    PluginHolder plugin(session.createOrThrow(entry));
    PluginBase* p = plugin.plugin;

    std::printf("%s\n", textOf(p->pluginName()).c_str());
    std::printf("  kind        %s\n", textOf(p->pluginKind()).c_str());
    std::printf("  identifier  %s\n", textOf(p->pluginId()).c_str());

    const int params = p->paramCount();
    std::printf("  parameters  %d%s\n", params, params ? " (set with --param NAME=VALUE, VALUE from 0 to 1)" : "");
    for (int i = 0; i < params; ++i) {
        const std::string n = paramNameOf(p, i);  // read before the unit: they share one text
        const std::string u = paramUnitOf(p, i);
        std::printf("    %2d  %-24s %s\n", i, n.c_str(), u.empty() ? "" : ("[" + u + "]").c_str());
    }

    // Only the current program's name can be asked for: visit each one.
    const int programs = p->programCount();
    std::printf("  programs    %d%s\n", programs, programs ? " (select with --program N)" : "");
    const int current = p->currentProgram();
    for (int i = 0; i < programs; ++i) {
        p->selectProgram(i);
        std::printf("    %2d  %s%s\n", i, programNameOf(p).c_str(), i == current ? "  (current)" : "");
    }
    if (programs > 0) p->selectProgram(current);

    KorvelInt left = 0, top = 0, width = 0, height = 0;
    p->editorRect(&left, &top, &width, &height);
    if (width > 0 && height > 0)
        std::printf("  editor      yes, %d x %d pixels ('korvel editor %s')\n", int(width), int(height), name.c_str());
    else
        std::printf("  editor      none (no property pages)\n");
    p->closeEditor();
    return 0;
}
