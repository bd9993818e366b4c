// embed-interface FOLDER SOURCE BLOB: builds the table of interface files under FOLDER and writes it as the C++
// source SOURCE and the stream blob BLOB (which SOURCE includes at assembly time). Each output is written beside
// its target and renamed over it, so an interrupted build never leaves half a table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "interface_table_builder.hpp"

namespace {

bool write_whole(std::filesystem::path const& target, std::string const& bytes)
{
    auto const temporary = std::filesystem::path(target.string() + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER SOURCE BLOB\n", argv[0]);
        return 2;
    }
    std::filesystem::path const folder = argv[1];
    std::filesystem::path const source = argv[2];
    std::filesystem::path const blob = argv[3];

    auto table = zolk::interface_embedder::build_interface_table(folder);
    if (!table) {
        std::fprintf(stderr, "embed-interface: %s\n", table.error().c_str());
        return 1;
    }
    if (!write_whole(blob, table->blob) ||
        !write_whole(source, zolk::interface_embedder::table_source(*table, std::filesystem::absolute(blob)))) {
        std::fprintf(stderr, "embed-interface: cannot write %s or %s\n", source.c_str(), blob.c_str());
        return 1;
    }
    return 0;
}
