<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Subtle Grit" pack="Core" tags="subtle,mix,warm" comments="A little reduction blended under the dry signal."
        product_name="Pixelgrind" product_version="9.37" preset_name="Subtle Grit">
  <asset/>
  <Pixelgrind numOfMods="1" numOfMetaMods="0" numOfMidiMods="0" loaded_preset="Subtle Grit">
    <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                    UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                    QIndex="0" pitch_QIndex="1" value="1.0">
      <Automator/>
    </intPlugEnabled>
    <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
         UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
         QIndex="0" pitch_QIndex="1" value="30.0">
      <Automator/>
    </Mix>
    <Noise UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="0.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="0.0" units="dB"
           QIndex="0" pitch_QIndex="1" value="-80.0">
      <Automator/>
    </Noise>
    <Bits UnQ_Prop_CurrentRange_min="2.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="2.0" UnQ_Prop_MaxRange_max="24.0" units=""
          QIndex="0" pitch_QIndex="1" value="11.0">
      <Automator/>
    </Bits>
    <RateReduction UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="200.0"
                   UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="200.0" units=""
                   QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </RateReduction>
    <NoiseMode UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
               QIndex="0" pitch_QIndex="1" value="1.0">
      <Automator/>
    </NoiseMode>
    <Spread UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="200.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="200.0" units="%"
            QIndex="0" pitch_QIndex="1" value="120.0">
      <Automator/>
    </Spread>
    <FilterEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                   UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                   QIndex="0" pitch_QIndex="1" value="1.0">
      <Automator/>
    </FilterEnabled>
    <FilterMix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
               QIndex="0" pitch_QIndex="1" value="100.0">
      <Automator/>
    </FilterMix>
    <FilterCutoff UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
                  UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
                  units="Hz" QIndex="0" pitch_QIndex="1" value="1000.000183105469">
      <Automator/>
    </FilterCutoff>
    <FilterRes UnQ_Prop_CurrentRange_min="0.009999999776482582" UnQ_Prop_CurrentRange_max="10.0"
               UnQ_Prop_MaxRange_min="0.009999999776482582" UnQ_Prop_MaxRange_max="10.0"
               units="" QIndex="0" pitch_QIndex="1" value="1.00000011920929">
      <Automator/>
    </FilterRes>
    <FilterSpread UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                  UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                  QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterSpread>
    <FilterSlope UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                 UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB"
                 QIndex="0" pitch_QIndex="1" value="24.0">
      <Automator/>
    </FilterSlope>
    <FilterMode UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
                UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
                units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
      <Automator/>
    </FilterMode>
    <FilterLFOFreq UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                   UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                   QIndex="0" pitch_QIndex="1" value="50.0">
      <Automator/>
    </FilterLFOFreq>
    <FilterLFO UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
               units="%" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterLFO>
    <FilterLFOSkew UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
                   UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
                   units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterLFOSkew>
    <FilterLFOPhase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
                    UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
                    units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterLFOPhase>
    <inNode>
      <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
              UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Volume>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </inNode>
    <outNode>
      <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
              UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Volume>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </outNode>
    <mod0 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="9" scalar="1.0"/>
        <link paramIndex="9" scalar="0.5"/>
      </modLinks>
    </mod0>
    <filter>
      <Swayvane numOfMods="2" numOfMetaMods="0" numOfMidiMods="0" topology="13"
                filterType="1">
        <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                        UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                        QIndex="0" pitch_QIndex="1" value="1.0">
          <Automator/>
        </intPlugEnabled>
        <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
             QIndex="0" pitch_QIndex="1" value="100.0">
          <Automator/>
        </Mix>
        <Freq UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
              UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
              units="Hz" QIndex="0" pitch_QIndex="1" value="1000.000183105469">
          <Automator/>
        </Freq>
        <Res UnQ_Prop_CurrentRange_min="0.009999999776482582" UnQ_Prop_CurrentRange_max="10.0"
             UnQ_Prop_MaxRange_min="0.009999999776482582" UnQ_Prop_MaxRange_max="10.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.00000011920929">
          <Automator/>
        </Res>
        <Drive UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
               QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Drive>
        <Slope UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
               UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB"
               QIndex="0" pitch_QIndex="1" value="24.0">
          <Automator/>
        </Slope>
        <Mode UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="18.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="18.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mode>
        <LFOFreq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
                 UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
                 units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
          <Automator/>
        </LFOFreq>
        <LFOAmp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                QIndex="0" pitch_QIndex="1" value="50.0">
          <Automator/>
        </LFOAmp>
        <LFOWarp UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                 UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                 units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </LFOWarp>
        <LFOPhase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
                  UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
                  units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </LFOPhase>
        <inNode>
          <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                  UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                  QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Volume>
          <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
               units="%" QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Pan>
          <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Mute>
          <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Solo>
        </inNode>
        <outNode>
          <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                  UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                  QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Volume>
          <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
               units="%" QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Pan>
          <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Mute>
          <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Solo>
        </outNode>
        <mod0 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
              phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
          <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
                UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
                units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
            <Automator/>
          </Freq>
          <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
               QIndex="0" pitch_QIndex="1" value="50.0">
            <Automator/>
          </Amp>
          <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                units="%" QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Skew>
          <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
                 UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
                 units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Phase>
          <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                  UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                  QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Offset>
          <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                 QIndex="0" pitch_QIndex="1" value="1.0">
            <Automator/>
          </Range>
          <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
            <Automator/>
          </Sync>
        </mod0>
        <mod1 modType="0"/>
      </Swayvane>
    </filter>
  </Pixelgrind>
</Preset>
