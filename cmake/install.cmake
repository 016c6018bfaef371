# Installation: where each deliverable lives on the controller. `cmake --install`
# lays them out under the prefix (default /usr/local/hasket, the product tree of
# the controller) and honours DESTDIR; the demo and the end-to-end fixtures build
# their trees with it, so this table is the one place that knows the layout. The
# stand-ins under sim/ are never installed.
#
#   component  deliverables                                   under the prefix
#   tr_gptp    libtr_gptp.so, its description tr_gptp.json     share/Chronel/TimeReferences
#   scaffin    scaffin                                         bin
#   cable      libqvckovau.so, libqvkovadd.so, libqvpkovau.so  lib
#   query      libqvtrgptp_api.so, libqvtrgptp_apiVtWrapper.so lib
#
# The fixed paths the products use (the Chronel directory, the daemon's path) are
# those of the default prefix; another prefix stages the same tree elsewhere.

# qv_install(<target> <component> <destination>)
#   Installs a deliverable; a folder not in this tree leaves its row out. The
#   libraries in lib find their siblings there; no installed file searches the
#   build tree.
function(qv_install target component destination)
  if(NOT TARGET ${target})
    return()
  endif()
  if(destination STREQUAL "lib")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(TARGETS ${target}
          LIBRARY DESTINATION ${destination} COMPONENT ${component}
          RUNTIME DESTINATION ${destination} COMPONENT ${component})
endfunction()

set(qv_time_references share/Chronel/TimeReferences)
qv_install(tr_gptp tr_gptp ${qv_time_references})
install(FILES ${PROJECT_SOURCE_DIR}/scaffin/chronel/TimeReferences/tr_gptp.json
        DESTINATION ${qv_time_references} COMPONENT tr_gptp)
qv_install(scaffin scaffin bin)
qv_install(qvckovau cable lib)
qv_install(qvkovadd cable lib)
qv_install(qvpkovau cable lib)
qv_install(qvtrgptp_api query lib)
qv_install(qvtrgptp_apiVtWrapper query lib)
