/*
 * Builds a zip file through minizip, one member at a time: each must be opened, written and closed
 * before the next, and zipClose comes last because it writes the central directory.
 */
#include "zip_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& [name, data] : members) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), unsigned(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}
