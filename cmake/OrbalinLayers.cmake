# The layers of src/, from the bottom up. A library may use (link, and include the headers
# of) the libraries of every lower layer, and of its own layer only the neighbours named in
# ORBALIN_SAME_LAYER_<folder>. A lower layer reaches an upper one only through a hook
# struct that the console's assembly fills in. docs/architecture.md explains each layer.
set(ORBALIN_LAYERS
  "base"
  "datastore,link,activitylog"
  "sessions,tickets,central,extras,usage,reports,members"
  "console"
  "ui"
  "app"
  "client")
# The log writes its rows through the data store.
set(ORBALIN_SAME_LAYER_activitylog datastore)
# The central server's side books and closes the shared tickets with the ticket logic.
set(ORBALIN_SAME_LAYER_central tickets members)
# Member accounts price what a balance buys with the sessions' pricing.
set(ORBALIN_SAME_LAYER_members sessions)
# The client program of the PCs is a program of its own: it sits on top so nothing of the
# console can use it, and it may use only these lower folders (never the console's
# subsystems).
set(ORBALIN_ONLY_USES_client base link)

# orbalin_layer_of(<folder> <out-var>): the layer number of a src/ folder, -1 if none.
function(orbalin_layer_of folder out)
  set(_i 0)
  foreach(_layer IN LISTS ORBALIN_LAYERS)
    string(REPLACE "," ";" _members "${_layer}")
    if(folder IN_LIST _members)
      set(${out} ${_i} PARENT_SCOPE)
      return()
    endif()
    math(EXPR _i "${_i} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# orbalin_may_use(<folder> <other-folder> <out-var>): TRUE when folder may use other-folder.
function(orbalin_may_use folder other out)
  if(folder STREQUAL other)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  orbalin_layer_of(${folder} _a)
  orbalin_layer_of(${other} _b)
  if(DEFINED ORBALIN_ONLY_USES_${folder} AND NOT other IN_LIST ORBALIN_ONLY_USES_${folder})
    set(${out} FALSE PARENT_SCOPE)
  elseif(_a LESS 0 OR _b LESS 0)
    set(${out} FALSE PARENT_SCOPE)
  elseif(_b LESS _a)
    set(${out} TRUE PARENT_SCOPE)
  elseif(_b EQUAL _a AND other IN_LIST ORBALIN_SAME_LAYER_${folder})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# orbalin_check_layer_links(): at configure time, every orbalin_<folder> library (and the
# program, the app layer) must link only libraries its layer may use.
function(orbalin_check_layer_links)
  set(_errors "")
  foreach(_layer IN LISTS ORBALIN_LAYERS)
    string(REPLACE "," ";" _members "${_layer}")
    foreach(_folder IN LISTS _members)
      if(_folder STREQUAL "app")
        set(_target orbalin)
      else()
        set(_target orbalin_${_folder})
      endif()
      if(NOT TARGET ${_target})
        continue()
      endif()
      get_target_property(_libs ${_target} LINK_LIBRARIES)
      get_target_property(_ilibs ${_target} INTERFACE_LINK_LIBRARIES)
      foreach(_lib IN LISTS _libs _ilibs)
        if(_lib MATCHES "^orbalin_(.+)$" AND NOT _lib STREQUAL "orbalin_config")
          set(_other ${CMAKE_MATCH_1})
          orbalin_may_use(${_folder} ${_other} _ok)
          if(NOT _ok)
            list(APPEND _errors "${_target} links ${_lib}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(_errors)
    list(REMOVE_DUPLICATES _errors)
    string(REPLACE ";" "\n  " _text "${_errors}")
    message(FATAL_ERROR "Layer breach (see docs/architecture.md):\n  ${_text}")
  endif()
endfunction()
