// Writes memos into a shared memo file from a process of its own, for the multi-process memo
// tests. Usage: memo_writer TABLE VERSION WRITER COUNT
//   VERSION: the table's version byte in decimal (131 dBase III, 139 dBase IV, 245 FoxPro)
// Prints "ready" and waits for a line on stdin; then writes COUNT new memos, rewrites each one
// once (alternately longer and shorter), and prints "<block> <writer> <index> <length>" for
// every memo as it ends, then "done".
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../support/memo_texts.h"
#include "storage/globals.h"
#include "storage/memo.h"

using namespace voltari;

namespace {

using test::memoText;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string table = argv[1];
    const auto version = static_cast<std::uint8_t>(std::stoi(argv[2]));
    const int writer = std::stoi(argv[3]);
    const int count = std::stoi(argv[4]);
    try {
        std::unique_ptr<XBobjMemo> memo;
        if (version == 0x8B)
            memo = std::make_unique<XBobjMemo4>(nullptr, table, "", true, true, version);
        else if (version == 0xF5)
            memo = std::make_unique<XBobjFXMemo20>(nullptr, table, "", true, true, version);
        else
            memo = std::make_unique<XBobjMemo>(nullptr, table, "", true, true, version);
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go);

        std::vector<std::int64_t> blocks(count);
        std::vector<std::size_t> lengths(count);
        for (int i = 0; i < count; ++i) {
            lengths[i] = 20 + static_cast<std::size_t>((i * 97 + writer * 13) % 900);
            blocks[i] = memo->moMemoWriteText(memoText(writer, i, lengths[i]), 0);
        }
        for (int i = 0; i < count; ++i) {
            lengths[i] = i % 2 ? lengths[i] / 3 + 1 : lengths[i] * 2 + 100;
            blocks[i] = memo->moMemoWriteText(memoText(writer, i, lengths[i]), blocks[i]);
        }
        for (int i = 0; i < count; ++i)
            std::cout << blocks[i] << ' ' << writer << ' ' << i << ' ' << lengths[i] << '\n';
        std::cout << "done" << std::endl;
    } catch (const EXbaseException& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
