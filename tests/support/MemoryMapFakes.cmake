# Links the recording stand-ins of MemoryMapFakes.cpp into a test: the IPU, GIF/VIF and FIFO page rules are
# redirected to them with --wrap, so the test watches the page routines' calls while the real units stay linkable.
function(tavri_use_memory_map_fakes target)
	target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/MemoryMapFakes.cpp)
	foreach(symbol _Z15ipuReadRegisterj _Z17ipuReadRegister64jPy _Z15ipuWriteControlj _Z15ipuWriteCommandj
			_Z18gifVifReadRegisterj _Z19gifVifWriteRegisterjj _Z20eeHwFifoPageRoutinesj)
		target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
	endforeach()
endfunction()
