find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Sql PrintSupport Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(SHAPELIB   REQUIRED IMPORTED_TARGET shapelib)
pkg_check_modules(HUNSPELL   REQUIRED IMPORTED_TARGET hunspell)
pkg_check_modules(LIBZIP     REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SODIUM     REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UCHARDET   REQUIRED IMPORTED_TARGET uchardet)     # <uchardet.h> in /usr/include/uchardet
pkg_check_modules(SQLITE3    REQUIRED IMPORTED_TARGET sqlite3)      # the engine's own interface (online backup, bulk reads)
pkg_check_modules(GMIME      REQUIRED IMPORTED_TARGET gmime-3.0)    # MIME parsing of the messages the mailbox holds (bounces, reports)
pkg_check_modules(LIBPQ      REQUIRED IMPORTED_TARGET libpq)        # the server's cancel request (QPSQL's own connection)
find_package(CURL REQUIRED)

# libcsv ships neither a .pc file nor a CMake config.
find_path(CSV_INCLUDE_DIR csv.h REQUIRED)
find_library(CSV_LIBRARY csv REQUIRED)
if(NOT TARGET Csv::csv)
  add_library(Csv::csv UNKNOWN IMPORTED)
  set_target_properties(Csv::csv PROPERTIES IMPORTED_LOCATION "${CSV_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${CSV_INCLUDE_DIR}")
endif()

# The export reads large selections through SQLite's own interface (the same library the Qt
# driver uses).
