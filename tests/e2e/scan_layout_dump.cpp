// The scanning panel for the end-to-end tests, as the program builds it: prints, as
// JSON, the layout of one alphabet and every state step scanning can reach from its start
// (the highlight and the shift), with where each switch leads and what it performs, so
// that a test plans exactly the presses a text needs.
//   scan_layout_dump catalan|castilian|english
// {"rows": [{"kind": 0, "items": ["char:e", "back", ...]}, ...],
//  "states": [{"row": 0, "item": -1, "shifted": false, "move": 1, "choose": 5,
//              "act": null | "char:e"}, ...]}   (state 0 is the start)
#include "ScanLayout.h"
#include "Scanner.h"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string ItemName(const ScanItem& item) {
    switch (item.kind) {
    case ScanItemKind::Act: return SwitchActionName(item.action);
    case ScanItemKind::Back: return "back";
    case ScanItemKind::Shift: return "shift";
    case ScanItemKind::Pause: return "pause";
    case ScanItemKind::StopScanning: return "stopScanning";
    }
    return "?";
}

struct Node {
    Scanner scanner;
    std::int64_t now = 0;
};

using Key = std::tuple<int, int, bool, bool, bool>; // row, item, shifted, resting, paused

Key KeyOf(const Scanner& scanner) {
    const ScanHighlight at = scanner.Highlight();
    return {at.row, at.item, scanner.Shifted(), at.resting, scanner.Paused()};
}

} // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "catalan";
    const ScanAlphabet alphabet = which == "english"     ? ScanAlphabet::English
                                  : which == "castilian" ? ScanAlphabet::Castilian
                                                         : ScanAlphabet::Catalan;
    Node start;
    start.scanner.SetLayout(BuildScanLayout(alphabet, DefaultScanCombinations()));
    ScanSettings settings;
    settings.mode = ScanMode::Step; // the left switch moves, the right one chooses
    start.scanner.SetSettings(settings, false);
    start.scanner.Start(0);

    // Breadth first from the start; each press a second after the last.
    std::vector<Node> nodes{start};
    std::map<Key, std::size_t> seen{{KeyOf(start.scanner), 0}};
    struct Edges {
        std::size_t move = 0;
        std::size_t choose = 0;
        std::string act;
    };
    std::vector<Edges> edges;
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        Edges out;
        for (const ChannelSide side : {ChannelSide::Left, ChannelSide::Right}) {
            Node next = nodes[at];
            next.now += 1000;
            const ScanStep step = next.scanner.Press(side, next.now);
            if (side == ChannelSide::Right && step.act)
                out.act = SwitchActionName(*step.act);
            const Key key = KeyOf(next.scanner);
            auto found = seen.find(key);
            if (found == seen.end()) {
                found = seen.emplace(key, nodes.size()).first;
                nodes.push_back(next);
            }
            (side == ChannelSide::Left ? out.move : out.choose) = found->second;
        }
        edges.push_back(out);
    }

    std::printf("{\"rows\": [");
    const std::vector<ScanRow>& rows = start.scanner.Layout();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::printf("%s{\"kind\": %d, \"items\": [", row ? ", " : "",
                    static_cast<int>(rows[row].kind));
        for (std::size_t item = 0; item < rows[row].items.size(); ++item)
            std::printf("%s%s", item ? ", " : "", Quoted(ItemName(rows[row].items[item])).c_str());
        std::printf("]}");
    }
    std::printf("],\n \"states\": [");
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        const ScanHighlight highlight = nodes[at].scanner.Highlight();
        std::printf("%s\n  {\"row\": %d, \"item\": %d, \"shifted\": %s, \"resting\": %s, "
                    "\"move\": %zu, \"choose\": %zu, \"act\": %s}",
                    at ? "," : "", highlight.row, highlight.item,
                    nodes[at].scanner.Shifted() ? "true" : "false",
                    highlight.resting ? "true" : "false", edges[at].move, edges[at].choose,
                    edges[at].act.empty() ? "null" : Quoted(edges[at].act).c_str());
    }
    std::printf("]}\n");
    return 0;
}
