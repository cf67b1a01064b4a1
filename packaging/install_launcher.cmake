# Runs at install time, after the executable is in place: the link on the user's PATH, the
# desktop entry (which names the executable by its installed path) and the uninstall script.
# The paths come from CMAKE_INSTALL_PREFIX as `cmake --install --prefix` sets it.

set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")
set(program_dir "${prefix}/lib/pikrova")
set(link "${prefix}/bin/pikrova")
set(desktop "${prefix}/share/applications/pikrova.desktop")
set(icon "${prefix}/share/icons/hicolor/scalable/apps/pikrova.svg")
set(uninstall "${program_dir}/uninstall")

# The link on the PATH points into the program's own folder, relatively, so that the whole
# prefix can move.
file(MAKE_DIRECTORY "${root}/bin")
file(CREATE_LINK "../lib/pikrova/pikrova" "$ENV{DESTDIR}${link}" SYMBOLIC)

# Exec takes the path quoted, with the characters the desktop entry format reserves escaped:
# first the quoting rule ($ ` " \ get a backslash), then the string rule (\ doubles).
set(exec "${link}")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" exec "${exec}")
endforeach()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(PIKROVA_DESKTOP_EXEC "\"${exec}\"")
configure_file("${PIKROVA_PACKAGING_DIR}/pikrova.desktop.in" "$ENV{DESTDIR}${desktop}" @ONLY)

# The uninstall script names every installed file, each quoted for the shell.
function(shell_quote out path)
  string(REPLACE "'" "'\\''" path "${path}")
  set(${out} "'${path}'" PARENT_SCOPE)
endfunction()
set(PIKROVA_FILES "")
foreach(file "${link}" "${desktop}" "${icon}" "${program_dir}/pikrova" "${uninstall}")
  shell_quote(quoted "${file}")
  string(APPEND PIKROVA_FILES " ${quoted}")
endforeach()
string(STRIP "${PIKROVA_FILES}" PIKROVA_FILES)
shell_quote(PIKROVA_PROGRAM_DIR "${program_dir}")
set(PIKROVA_PREFIX "${prefix}")
configure_file("${PIKROVA_PACKAGING_DIR}/uninstall.in" "$ENV{DESTDIR}${uninstall}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

foreach(file "${link}" "${desktop}" "${uninstall}")
  message(STATUS "Installing: $ENV{DESTDIR}${file}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${file}")
endforeach()
