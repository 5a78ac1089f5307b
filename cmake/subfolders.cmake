# vd_add_subfolders(): adds every direct subfolder of the current source
# folder that has a CMakeLists.txt (tests/, bench/, fuzz/), so a new unit only
# adds a folder of its own and no shared list.
function(vd_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT entries)
  foreach(entry IN LISTS entries)
    get_filename_component(folder "${entry}" DIRECTORY)
    add_subdirectory("${folder}")
  endforeach()
endfunction()
