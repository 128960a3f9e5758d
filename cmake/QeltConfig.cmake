# find_package(Qelt): the imported target Qelt::qelt.
include("${CMAKE_CURRENT_LIST_DIR}/QeltTargets.cmake")
