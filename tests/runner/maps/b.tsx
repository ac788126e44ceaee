<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="b" tilewidth="16" tileheight="16" spacing="1" margin="2" tilecount="6" columns="3">
 <image source="b.png" trans="ff00ff" width="54" height="37"/>
 <tile id="2">
  <properties>
   <property name="kind" value="spikes"/>
  </properties>
 </tile>
</tileset>
