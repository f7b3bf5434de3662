# Run by cmake --install: writes vorlane.service for the prefix being installed to and puts
# it where systemd looks. A /usr install (the Debian package) keeps its units in
# /lib/systemd/system, as Debian 12 does; any other prefix in <prefix>/lib/systemd/system.
set(VORLANE_PROGRAM "${CMAKE_INSTALL_PREFIX}/${VORLANE_GAMESDIR}/vorlane")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir "/lib/systemd/system")
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
configure_file("${VORLANE_UNIT_IN}" "${VORLANE_UNIT_OUT}" @ONLY)
file(INSTALL "${VORLANE_UNIT_OUT}" DESTINATION "${unit_dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
