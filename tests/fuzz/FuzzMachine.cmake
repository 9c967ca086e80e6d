# The machine pieces of FuzzMachine.h for a fuzz target: the guarded memory blocks, the data-path reset and event
# loop, and a GS worker that takes every packet at once (the GS ring's producer side is wrapped).
function(tavri_use_fuzz_machine target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzMachine.cpp)
  foreach(symbol _ZN10MtgsThread16SendSimplePacketE15MtgsRingCommandjjj
                 _ZN10MtgsThread17SendPointerPacketE15MtgsRingCommandjjj
                 _ZN10MtgsThread14PrepDataPacketE15MtgsRingCommandj
                 _ZN10MtgsThread16CopyQwordsToRingEPKvj
                 _ZN10MtgsThread16CommitDataPacketEv
                 _ZN10MtgsThread16WaitForFreeSpaceEj
                 _ZN10MtgsThread10QueueVsyncEv
                 _ZN10MtgsThread7ResetGSEv)
    target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
  endforeach()
endfunction()

# The same for the targets of the VIFs and the DMA channels (FuzzDataPath.cpp): the VU programs the VIFs start end
# at once, and the VIFs and the GIF's paths take a bounded amount of data per input (FuzzMachine::RefillDataBudget).
function(tavri_use_fuzz_data_path target)
  tavri_use_fuzz_machine(${target})
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzDataPath.cpp)
  foreach(symbol _Z12vu0ExecMicroj _Z12vu0WaitMicrov _Z13vu1StartMicroj _Z12vu1WaitMicrov
                 _Z11vifTransferiPKjjb _Z12vif0TransferPKjjb _Z12vif1TransferPKjjb _ZN7GifPath10AppendDataEPKvjb)
    target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
  endforeach()
endfunction()
