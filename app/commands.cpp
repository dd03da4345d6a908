// The command registry: registration, ids, lookups and firing.
#include <cctype>
#include <utility>

#include "app/app.h"

#include <imgui.h>

// Bytes of 0x80 and above count as separators, so an accented UTF-8 letter becomes '_'. "Clay
// Buildup!" grows to "clay_buildup_" and then loses its tail; text without ASCII letters or digits
// gives an empty word.
std::string slug(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80 && std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    // Runs are already collapsed, so there is at most one '_' to drop.
    if (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string lowerOf(const std::string& text)
{
    std::string out = text;
    // The cast matters because std::tolower is undefined for negative char values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string commandName(const std::string& label)
{
    std::string name = label;
    const size_t cut = name.find(" (");
    if (cut != std::string::npos) name.resize(cut);
    // This runs after the bracket cut so that "Export... (OBJ)" first becomes "Export..." and then
    // "Export". The size test keeps a label that is nothing but "..." from ending up empty.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0) name.resize(name.size() - 3);
    return name;
}

// The returned reference points into the commands vector, so finish setting fields through it
// before the next registration, which may move the elements. The id can still be a duplicate here,
// and item() cannot find the command until finishCommands() has indexed it.
Command& App::add(const char* category, const char* label, const char* keyText, int chord,
                  std::function<void()> action, std::function<bool()> checked)
{
    Command c;
    c.menu = category;
    c.label = label;
    // A null key text is accepted and stored as empty; category and label are assigned directly
    // and must not be null.
    c.keyText = keyText ? keyText : "";
    c.chord = chord;
    c.action = std::move(action);
    c.checked = std::move(checked);
    c.section = section;
    c.name = commandName(c.label);
    c.id = slug(c.menu) + "." + slug(c.name);
    commands.push_back(std::move(c));
    return commands.back();
}

// Registers through add() with no action: fire() looks at the kind and opens a popup for the
// command instead of running it.
Command& App::addSlider(const char* category, const char* label, std::function<float()> get,
                        std::function<void(float)> set, float min, float max, const char* format,
                        bool logScale, bool whole)
{
    Command& c = add(category, label, "", 0, nullptr, nullptr);
    c.kind = kSlider;
    c.get = std::move(get);
    c.set = std::move(set);
    c.min = min;
    c.max = max;
    c.format = format ? format : "%.2f";
    c.logScale = logScale;
    c.whole = whole;
    c.icon = "slider";
    return c;
}

Command& App::addWidget(const char* category, const char* label, std::function<void(float)> draw)
{
    Command& c = add(category, label, "", 0, nullptr, nullptr);
    c.kind = kWidget;
    c.draw = std::move(draw);
    c.icon = "palette";
    return c;
}

// Rebuilds the id index from scratch, so it has to run again after commands are added. Repeating
// it is harmless: ids made unique by an earlier pass are stored in the commands and stay as they
// are.
void App::finishCommands()
{
    commandIndex.clear();
    for (size_t i = 0; i < commands.size(); ++i) {
        Command& c = commands[i];
        // The first holder keeps the plain id and a later one gets its position added: a second
        // "file.save" at index 12 becomes "file.save_12". Registration order therefore affects
        // such ids.
        if (commandIndex.count(c.id)) c.id += "_" + std::to_string(i);
        commandIndex[c.id] = static_cast<int>(i);
        // Built-in keys are copied once: a later pass (a command added at run
        // time) must not take the layout's overrides for built-in keys.
        if (i >= builtinKeysKept) {
            c.defaultChord = c.chord;
            c.defaultChord2 = c.chord2;
            c.defaultKeyText = c.keyText;
        }
        if (c.icon.empty()) c.icon = "generic";
    }
    // Commands from this position on count as new in the next pass.
    builtinKeysKept = commands.size();
}

Command* App::item(const std::string& id)
{
    auto it = commandIndex.find(id);
    if (it == commandIndex.end() || it->second < 0 || it->second >= static_cast<int>(commands.size()))
        return nullptr;
    // The pointer is good only until the vector grows; keep the id or index for longer use.
    return &commands[it->second];
}

const App::PalRow* App::rowOf(const Command& command) const
{
    auto it = palRows.find(command.menu);
    if (it == palRows.end()) return nullptr;
    const Command* base = commands.data();
    // The command must be an element of the registry itself, since its index comes from its
    // address. A copy gives null.
    if (&command < base || &command >= base + commands.size()) return nullptr;
    const int index = static_cast<int>(&command - base);
    for (const PalRow& row : it->second)
        if (row.command == index) return &row;
    return nullptr;
}

void App::fire(Command& command)
{
    if (command.placeholder) {
        setStatus(command.name + " is not built yet. It comes with group " +
                       std::to_string(command.buildGroup) + ".");
        return;
    }
    // These kinds have a value or a body to show, so firing only records which popup to open and
    // where. Without an ImGui context the position is fakePointer.
    if (command.kind == kSlider || command.kind == kWidget) {
        popId = command.id;
        popPos = fakePointer;
        if (ImGui::GetCurrentContext()) {
            const ImVec2 m = ImGui::GetIO().MousePos;
            popPos = {m.x, m.y};
        }
        popFrames = 0;
        return;
    }
    run(command);
}

// Queues the command for fireQueued() instead of running it now. An index is stored because a
// pointer would dangle if the vector moved in between.
void App::activate(const Command& command)
{
    const Command* base = commands.data();
    if (&command < base || &command >= base + commands.size()) return;
    fireQueue.push_back(static_cast<int>(&command - base));
}

void App::run(const Command& command)
{
    // A gizmo drag in progress becomes its own undo step before the command acts.
    if (dragMode == 6) {
        gizmoRelease();
        dragMode = 0;
    }
    // The action may register commands, which can move the vector: run a copy.
    if (command.action) {
        std::function<void()> action = command.action;
        action();
    }
    updateScale();
}

void App::fireQueued()
{
    std::vector<int> queue;
    // Swapping first means a command queued by a running action waits for the next call and cannot
    // disturb this loop.
    queue.swap(fireQueue);
    for (int index : queue)
        if (index >= 0 && index < static_cast<int>(commands.size())) fire(commands[index]);
}
