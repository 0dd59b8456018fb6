# The releases in doc/releases.txt (newest first: version, date, what
# changed; scripts/make-release.sh adds a version's line when it releases it)
# as the Debian changelog's entries, the AppStream metadata's <release>
# elements and the manual page's date. A build of a version not released yet
# gets an entry of its own, dated by the build (SOURCE_DATE_EPOCH when set).
#
# Sets TALVO_CHANGELOG_ENTRIES, TALVO_APPSTREAM_RELEASES and TALVO_MANUAL_DATE.

# "Wed, 16 Dec 2026 00:00:00 +0000" of a YYYY-MM-DD, as debian/changelog wants it.
function(_talvo_rfc2822 date out)
    string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${date}")
    if(NOT CMAKE_MATCH_0)
        message(FATAL_ERROR "doc/releases.txt: \"${date}\" is not a date (YYYY-MM-DD)")
    endif()
    set(_year ${CMAKE_MATCH_1})
    math(EXPR _month "1${CMAKE_MATCH_2} - 100")
    math(EXPR _day "1${CMAKE_MATCH_3} - 100")
    # Sakamoto's day of the week, 0 for Sunday.
    set(_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR _index "${_month} - 1")
    list(GET _offsets ${_index} _offset)
    set(_y ${_year})
    if(_month LESS 3)
        math(EXPR _y "${_y} - 1")
    endif()
    math(EXPR _weekday "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_offset} + ${_day}) % 7")
    set(_days Sun Mon Tue Wed Thu Fri Sat)
    set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET _days ${_weekday} _dayName)
    list(GET _months ${_index} _monthName)
    set(${out} "${_dayName}, ${CMAKE_MATCH_3} ${_monthName} ${_year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/doc/releases.txt")
file(STRINGS "${PROJECT_SOURCE_DIR}/doc/releases.txt" _talvo_release_lines ENCODING UTF-8)
list(FILTER _talvo_release_lines EXCLUDE REGEX "^#|^[ \t]*$")
string(TIMESTAMP _talvo_today "%Y-%m-%d" UTC)
set(_talvo_releases)
set(_talvo_listed FALSE)
foreach(_line ${_talvo_release_lines})
    if(NOT _line MATCHES "^([^\t]+)\t([^\t]+)\t(.+)$")
        message(FATAL_ERROR "doc/releases.txt: \"${_line}\" is not \"version<TAB>date<TAB>what changed\"")
    endif()
    if(CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        set(_talvo_listed TRUE)
    endif()
    list(APPEND _talvo_releases "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}")
endforeach()
if(NOT _talvo_listed)
    list(PREPEND _talvo_releases "${PROJECT_VERSION}|${_talvo_today}|Not released yet.")
endif()

set(TALVO_CHANGELOG_ENTRIES "")
set(TALVO_APPSTREAM_RELEASES "")
foreach(_release ${_talvo_releases})
    string(REPLACE "|" ";" _fields "${_release}")
    list(GET _fields 0 _version)
    list(GET _fields 1 _date)
    list(GET _fields 2 _changes)
    _talvo_rfc2822("${_date}" _stamp)
    if(NOT TALVO_CHANGELOG_ENTRIES STREQUAL "")
        string(APPEND TALVO_CHANGELOG_ENTRIES "\n")
    endif()
    string(APPEND TALVO_CHANGELOG_ENTRIES "talvomat (${_version}) unstable; urgency=medium\n\n  * ${_changes}\n\n"
                                          " -- ${TALVO_PACKAGE_MAINTAINER}  ${_stamp}\n")
    if(NOT TALVO_APPSTREAM_RELEASES STREQUAL "")
        string(APPEND TALVO_APPSTREAM_RELEASES "\n    ")
    endif()
    string(APPEND TALVO_APPSTREAM_RELEASES "<release version=\"${_version}\" date=\"${_date}\"/>")
endforeach()

# The manual page's footer: the month and year of this version, in Polish.
list(GET _talvo_releases 0 _talvo_newest)
string(REGEX MATCH "\\|([0-9]+)-([0-9]+)-" _ "${_talvo_newest}")
set(_talvo_month_names styczeń luty marzec kwiecień maj czerwiec lipiec sierpień wrzesień październik listopad grudzień)
math(EXPR _talvo_month_index "1${CMAKE_MATCH_2} - 101")
list(GET _talvo_month_names ${_talvo_month_index} _talvo_month_name)
set(TALVO_MANUAL_DATE "${_talvo_month_name} ${CMAKE_MATCH_1}")
