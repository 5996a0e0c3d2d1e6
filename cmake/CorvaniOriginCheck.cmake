# Transport rule for the compiled-in origins: the console reaches the central service and the update
# server over https (its push channel then over wss). Plain http is allowed only to a loopback host,
# where the development service runs and no certificate could be trusted, so a build configured for a
# real host over plain http stops here instead of shipping.
#
# Included by CorvaniConfig.cmake. Also runs on its own:
#   cmake -DCORVANI_SERVICE_ORIGIN=https://api.example.org -P cmake/CorvaniOriginCheck.cmake

# "localhost" (any case), 127.0.0.0/8 in dotted decimal, or [::1].
function(corvani_is_loopback_host host result)
  string(TOLOWER "${host}" host)
  set(loopback FALSE)
  if(host STREQUAL "localhost" OR host STREQUAL "[::1]")
    set(loopback TRUE)
  elseif(host MATCHES "^127\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    set(loopback TRUE)
    foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
      string(LENGTH "${part}" digits)
      if(digits GREATER 3 OR part GREATER 255)
        set(loopback FALSE)
      endif()
    endforeach()
  endif()
  set(${result} ${loopback} PARENT_SCOPE)
endfunction()

# Stops the configuration with a message naming `variable` unless its value is an https origin, or an
# http origin on a loopback host.
function(corvani_check_origin variable)
  set(origin "${${variable}}")
  set(form "an origin such as https://api.example.org (scheme, host and optional port)")
  if(NOT origin MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]+)?/?$")
    message(FATAL_ERROR "${variable} is \"${origin}\", which is not ${form}.")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" scheme)
  set(host "${CMAKE_MATCH_2}")
  if(scheme STREQUAL "https")
    return()
  endif()
  corvani_is_loopback_host("${host}" loopback)
  if(scheme STREQUAL "http" AND loopback)
    return()
  endif()
  if(scheme STREQUAL "http")
    message(FATAL_ERROR
      "${variable} is \"${origin}\": plain http to a host that is not loopback is refused. The console "
      "reaches the central service and the update server only over https (the push channel over wss); "
      "plain http is for a loopback host (127.0.0.0/8, [::1], localhost) during development. "
      "Give the https origin of that host.")
  endif()
  message(FATAL_ERROR
    "${variable} is \"${origin}\": the scheme \"${scheme}\" is refused. Give an https origin such as "
    "https://api.example.org; plain http is for a loopback host (127.0.0.0/8, [::1], localhost) only.")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(variable CORVANI_SERVICE_ORIGIN CORVANI_UPDATE_ORIGIN)
    if(DEFINED ${variable})
      corvani_check_origin(${variable})
    endif()
  endforeach()
endif()
