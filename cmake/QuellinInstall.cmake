# Install locations and helpers shared by the programs' folders and by packaging/.
include(GNUInstallDirs)

# The programs are games: like Debian's games they go to games/ under the prefix (/usr/games
# in the packages, /usr/local/games for a plain cmake --install), their manual pages to
# section 6.
set(QUELLIN_INSTALL_GAMESDIR games CACHE STRING "Folder of the programs, relative to the prefix")
set(QUELLIN_INSTALL_MAN6DIR ${CMAKE_INSTALL_MANDIR}/man6)

# The release that this tree builds: PROJECT_VERSION, released on this day. The manual pages,
# the AppStream releases and the package changelogs take both from here.
set(QUELLIN_RELEASE_DATE 2026-12-16)
execute_process(COMMAND date -u -R -d ${QUELLIN_RELEASE_DATE}
                OUTPUT_VARIABLE QUELLIN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Installs a gzip-compressed copy of a file made in the build folder, as manual pages and
# changelogs are installed. -n leaves the time out, so builds of one tree give the same bytes.
function(quellin_install_gzipped file destination component)
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER "gzip_${component}_${name}" target)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND sh -c "gzip -9nc \"$1\" > \"$1.gz\"" gzip ${file}
                     DEPENDS ${file} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
  install(FILES ${file}.gz DESTINATION ${destination} COMPONENT ${component} ${ARGN})
endfunction()

# A manual page written with @PROJECT_VERSION@ and @QUELLIN_RELEASE_DATE@ in it.
function(quellin_install_manpage source component)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  configure_file(${source} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
  quellin_install_gzipped(${CMAKE_CURRENT_BINARY_DIR}/${name} ${QUELLIN_INSTALL_MAN6DIR}
                          ${component})
endfunction()

# Desktop metadata: the AppStream id follows the maker's web site (the client's default
# "Web/Site" setting); the screenshots are the README's pictures, published under it.
set(QUELLIN_APPSTREAM_ID example.tovel.quellin)
set(QUELLIN_HOMEPAGE https://www.tovel.example)
set(QUELLIN_SCREENSHOT_URL ${QUELLIN_HOMEPAGE}/quellin/screenshots)
